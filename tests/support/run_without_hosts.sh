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

# Already so here: nothing to hide, and no namespace needed.
[ -e /etc/hosts ] || exec "$@"

. "$(dirname "$0")/private_mount_namespace.sh"
private_mount_namespace
empty=$(mktemp /tmp/quarvel-no-hosts-XXXXXX) || exit 1
"${namespace[@]}" -- sh -c '
  make_private=$1 empty=$2; shift 2
  eval "$make_private" &&
  mount --bind "$empty" /etc/hosts &&
  if getent hosts localhost >/dev/null; then
    echo "localhost can still be looked up without /etc/hosts" >&2; exit 1
  fi &&
  exec "$@"' sh "$make_private" "$empty" "$@"
status=$?
rm -f "$empty"
exit $status
