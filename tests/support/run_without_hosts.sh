#!/usr/bin/env bash
# Runs a test as on a root made by debootstrap, which has no /etc/hosts: inside a private mount
# namespace whose /etc/hosts is an empty file, so that no name, not even localhost, can be
# looked up there. Exit 77 (skipped) when the machine cannot give that.
# Usage: run_without_hosts.sh <test> [arguments...]
set -u

skip() {
  echo "SKIPPED: $*" >&2
  exit 77
}

command -v unshare >/dev/null 2>&1 || skip "unshare is not installed"
namespace=(unshare --mount)
[ "$(id -u)" -eq 0 ] || namespace=(unshare --map-root-user --mount)
"${namespace[@]}" true 2>/dev/null || skip "this machine does not allow a private mount namespace"

# Already so here: nothing to hide.
[ -e /etc/hosts ] || exec "$@"
empty=$(mktemp /tmp/quarvel-no-hosts-XXXXXX) || exit 1
"${namespace[@]}" -- sh -c '
  empty=$1; shift
  mount --make-rprivate / &&
  mount --bind "$empty" /etc/hosts &&
  if getent hosts localhost >/dev/null; then
    echo "localhost can still be looked up without /etc/hosts" >&2; exit 1
  fi &&
  exec "$@"' sh "$empty" "$@"
status=$?
rm -f "$empty"
exit $status
