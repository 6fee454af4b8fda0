#!/usr/bin/env bash
# Runs a test inside a private mount namespace in which /etc/mysql is an empty folder of its
# own (a temporary one bound over it) and /etc/my.cnf, where the machine has one, is empty, so
# that the test can lay out option files there as Debian does without touching the machine's
# own. Exit 77 (skipped) when the machine cannot give that.
# Usage: run_in_mount_namespace.sh <test> [arguments...]
set -u

skip() {
  echo "SKIPPED: $*" >&2
  exit 77
}

command -v unshare >/dev/null 2>&1 || skip "unshare is not installed"
[ -d /etc/mysql ] || skip "/etc/mysql is missing (mariadb-common makes it)"
namespace=(unshare --mount)
[ "$(id -u)" -eq 0 ] || namespace=(unshare --map-root-user --mount)
"${namespace[@]}" true 2>/dev/null || skip "this machine does not allow a private mount namespace"

layout=$(mktemp -d /tmp/quarvel-etc-mysql-XXXXXX) || exit 1
"${namespace[@]}" -- sh -c '
  layout=$1; shift
  mount --make-rprivate / &&
  mount --bind "$layout" /etc/mysql &&
  { [ ! -e /etc/my.cnf ] || mount --bind /dev/null /etc/my.cnf; } &&
  touch /etc/mysql/.private-layout &&
  exec "$@"' sh "$layout" "$@"
status=$?
rm -rf "$layout"
exit $status
