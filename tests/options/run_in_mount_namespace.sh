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

[ -d /etc/mysql ] || skip "/etc/mysql is missing (mariadb-common makes it)"
. "$(dirname "$0")/../support/private_mount_namespace.sh"
private_mount_namespace

layout=$(mktemp -d /tmp/quarvel-etc-mysql-XXXXXX) || exit 1
"${namespace[@]}" -- sh -c '
  make_private=$1 layout=$2; shift 2
  eval "$make_private" &&
  mount --bind "$layout" /etc/mysql &&
  { [ ! -e /etc/my.cnf ] || mount --bind /dev/null /etc/my.cnf; } &&
  touch /etc/mysql/.private-layout &&
  exec "$@"' sh "$make_private" "$layout" "$@"
status=$?
rm -rf "$layout"
exit $status
