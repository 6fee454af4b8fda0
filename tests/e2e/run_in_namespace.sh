#!/usr/bin/env bash
# Runs the end-to-end test inside a private network namespace, so that its server can own
# 127.0.0.1:3306 there without touching the machine's own loopback. Exit 77 (skipped) when
# the machine cannot provide what the test needs.
# Usage: run_in_namespace.sh <test_e2e> <quarvel-tables>
set -u
test_binary=$1
program=$2

skip() {
  echo "SKIPPED: $*" >&2
  exit 77
}

for tool in Xvfb xdotool import unshare ip; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/deps test installs it)"
done

namespace=(unshare --net)
[ "$(id -u)" -eq 0 ] || namespace=(unshare --map-root-user --net)
"${namespace[@]}" true 2>/dev/null || skip "this machine does not allow a private network namespace"
"${namespace[@]}" ip link set lo up 2>/dev/null || skip "cannot bring up loopback in a private network namespace"

exec "${namespace[@]}" -- sh -c 'ip link set lo up && exec "$0" "$@"' "$test_binary" "--program=$program"
