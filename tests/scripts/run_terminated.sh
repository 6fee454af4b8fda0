#!/usr/bin/env bash
# scripts/run ended from outside while its window is open, the ways a desktop does it: SIGTERM
# to its process (a session's end, a service manager's stop) and SIGINT to its process group
# (Ctrl-C in its terminal). Each must end the program and stop the demo server, and the script
# must exit with the signal's status. The real script, program and demo server run, in a
# private network namespace whose 127.0.0.1:3306 is theirs; only the build steps are stand-ins,
# since the program is built already. Exit 77 (skipped) when the machine cannot give that.
# Usage: run_terminated.sh <scripts/run> <quarvel-tables>
set -u
run=$1
program=$2

skip() {
  echo "SKIPPED: $*" >&2
  exit 77
}

if [ -z "${QUARVEL_IN_NAMESPACE:-}" ]; then
  for tool in unshare ip mariadbd mariadb-install-db mariadb flock setsid; do
    command -v "$tool" >/dev/null 2>&1 || [ -x "/usr/sbin/$tool" ] ||
      skip "$tool is not installed (scripts/deps test installs it)"
  done
  namespace=(unshare --net)
  [ "$(id -u)" -eq 0 ] || namespace=(unshare --map-root-user --net)
  reason=$("${namespace[@]}" ip link set lo up 2>&1) || skip "no private network namespace: $reason"
  exec "${namespace[@]}" -- env QUARVEL_IN_NAMESPACE=1 sh -c 'ip link set lo up && exec "$0" "$@"' \
    "$0" "$run" "$program"
fi

work=$(mktemp -d /tmp/quarvel-run-signal-XXXXXX) || exit 1
script_pid=
cleanup() {
  [ -z "$script_pid" ] || kill -KILL "$script_pid" 2>/dev/null
  local pid
  for pid in $(cat "$work"/leftover 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# The script's tree with the build done: its own deps and cmake calls find nothing to do.
tree=$work/tree
mkdir -p "$tree/scripts" "$tree/build-app/app/qt" "$work/bin" "$work/home"
cp "$run" "$tree/scripts/run"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/deps"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
chmod +x "$tree/scripts/deps" "$work/bin/cmake"
touch "$tree/build-app/build.ninja"
ln -s "$program" "$tree/build-app/app/qt/quarvel-tables"
demo=$work/home/.cache/quarvel-tables/demo

alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }

failed=0
# Each case: the signal, whom it goes to (the script's process or its process group), the
# script's expected exit status.
cases=("TERM process 143" "INT group 130")
for case in "${cases[@]}"; do
  read -r signal target expected <<<"$case"
  log=$work/$signal.log
  # As a job of a terminal's shell: in a process group of its own, with SIGINT not ignored
  # (as it is for a background command without job control).
  set -m
  env -u XDG_CACHE_HOME -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" PATH="$work/bin:$PATH" \
    QT_QPA_PLATFORM=offscreen "$tree/scripts/run" >"$log" 2>&1 </dev/null &
  script_pid=$!
  set +m

  program_pid=
  for _ in $(seq 1200); do
    grep -q '^Starting quarvel-tables' "$log" && program_pid=$(pgrep -P "$script_pid" -x quarvel-tables)
    [ -n "$program_pid" ] && break
    alive "$script_pid" || break
    sleep 0.1
  done
  server_pid=$(cat "$demo/mariadbd.pid" 2>/dev/null)
  echo "$program_pid $server_pid" >>"$work/leftover"
  if [ -z "$program_pid" ] || ! alive "$server_pid"; then
    echo "FAIL ($signal): scripts/run did not bring up the program and its server:"; cat "$log"
    exit 1
  fi
  # The window is up: give the program a moment to be idle in its event loop, as a user's is.
  sleep 1

  if [ "$target" = group ]; then kill "-$signal" -- "-$script_pid"; else kill "-$signal" "$script_pid"; fi
  status=
  for _ in $(seq 600); do
    if ! alive "$script_pid"; then
      wait "$script_pid"; status=$?
      break
    fi
    sleep 0.1
  done
  lingering=$script_pid
  [ -z "$status" ] || lingering=
  script_pid=

  if [ -z "$status" ]; then
    echo "FAIL ($signal to the $target): scripts/run still runs 60 s after the signal"; failed=1
  elif [ "$status" -ne "$expected" ]; then
    echo "FAIL ($signal to the $target): scripts/run exited with $status, not $expected"; failed=1
  fi
  if alive "$program_pid"; then
    echo "FAIL ($signal to the $target): the program still runs"; failed=1
  fi
  if alive "$server_pid"; then
    echo "FAIL ($signal to the $target): the demo server still runs"; failed=1
  fi
  grep -q '^Stopping the demo server\.' "$log" ||
    { echo "FAIL ($signal to the $target): the server was not stopped in order:"; cat "$log"; failed=1; }
  # What a failed case left must not stand in the next one's way.
  for pid in $lingering $program_pid $server_pid; do kill -KILL "$pid" 2>/dev/null; done
  [ -z "$lingering" ] || wait "$lingering" 2>/dev/null
  while alive "$server_pid"; do sleep 0.1; done
done
exit $failed
