#!/usr/bin/env bash
# scripts/run without a display: it must say so at once, before it installs or builds
# anything. The tools it would reach for first are stand-ins here that note each call.
# Usage: run_without_display.sh <scripts/run>
set -u
run=$1

stand_ins=$(mktemp -d /tmp/quarvel-run-no-display-XXXXXX) || exit 1
trap 'rm -rf "$stand_ins"' EXIT
for tool in apt-get sudo dpkg-query cmake ninja; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\nexit 1\n' "$tool" "$stand_ins" >"$stand_ins/$tool"
  chmod +x "$stand_ins/$tool"
done

output=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$stand_ins:$PATH" \
           "$run" 2>&1)
status=$?

failed=0
expected="scripts/run: no display: run it from a desktop session (DISPLAY or WAYLAND_DISPLAY unset)"
if [ "$output" != "$expected" ]; then
  echo "FAIL: scripts/run said:"; echo "$output"; echo "instead of:"; echo "$expected"
  failed=1
fi
if [ "$status" -ne 1 ]; then
  echo "FAIL: scripts/run exited with $status, not 1"
  failed=1
fi
if [ -s "$stand_ins/calls" ]; then
  echo "FAIL: scripts/run went on before it said so:"; cat "$stand_ins/calls"
  failed=1
fi
exit $failed
