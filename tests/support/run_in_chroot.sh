#!/usr/bin/env bash
# The two tests that need a private mount namespace, run in a chroot as on a fresh Debian
# root, where / is not a mount point: they must run there, unless the mount that holds the
# chroot is shared, where they must skip in the system's own words; and the test of a root
# without /etc/hosts runs there either way. The chroot is a folder of /tmp with the machine's
# /usr, /dev and /sys bound into it and a copy of its /etc, made in a private mount namespace
# (and process namespace) of this test's own, so that nothing of it reaches the machine's mounts.
# Usage: run_in_chroot.sh <source folder> <build folder> <test_option_files> <test_maintenance>
#        <gtest filter for the test without /etc/hosts>
set -u
source_dir=$1 build_dir=$2 option_files=$3 maintenance=$4 filter=$5

skip() {
  echo "SKIPPED: $*" >&2
  exit 77
}

if [ -z "${QUARVEL_CHROOT:-}" ]; then
  [ "$(id -u)" -eq 0 ] || skip "making a chroot needs root"
  reason=$(unshare --mount true 2>&1) || skip "no private mount namespace here: $reason"
  [ -d /etc/mysql ] || skip "/etc/mysql is missing (mariadb-common makes it)"
  root=$(mktemp -d /tmp/quarvel-chroot-XXXXXX) || exit 1
  # A process namespace too, whose first process (this script, outside the chroot) shares
  # the mount namespace, as the machine's init does with a chroot on it.
  QUARVEL_CHROOT=$root unshare --mount --pid --fork -- "$0" "$@"
  status=$?
  # Removed from here, outside the namespace, where nothing was ever bound into it (the
  # machine's /usr is bound in there, on the same file system).
  if findmnt -rn -o TARGET | grep -q "^$root"; then
    echo "a mount of the chroot reached the machine's namespace: left $root as it is" >&2
    exit 1
  fi
  rm -rf "$root"
  exit $status
fi

root=$QUARVEL_CHROOT
chmod 755 "$root"
mkdir -p "$root"/{usr,dev,sys,proc,tmp,root,run,var/tmp}
chmod 1777 "$root/tmp" "$root/var/tmp"
for link in bin sbin lib lib32 lib64 libx32; do
  [ ! -L "/$link" ] || cp -P "/$link" "$root/$link"
done
cp -a /etc "$root/etc"
mount --rbind /usr "$root/usr" && mount --rbind /dev "$root/dev" && mount --rbind /sys "$root/sys" &&
  mount -t proc proc "$root/proc" || exit 1
for dir in "$source_dir" "$build_dir"; do
  [ -e "$root$dir" ] && continue
  mkdir -p "$root$dir" && mount --bind "$dir" "$root$dir" || exit 1
done
# / of this namespace holds the chroot: private unless a case below shares it.
mount --make-rprivate /

failed=0
expect() { # <what> <expected status> <expected text in the output, or ""> <command...>
  local what=$1 expected=$2 text=$3 output status
  shift 3
  output=$(chroot "$root" env -u TMPDIR HOME=/root "$@" 2>&1)
  status=$?
  if [ "$status" -ne "$expected" ] || [[ $output != *"$text"* ]]; then
    echo "FAIL: $what: exit $status (expected $expected${text:+, with \"$text\"}):"
    echo "$output" | tail -n 30
    failed=1
  fi
  echo "$what: exit $status; $(echo "$output" | grep -E "PASSED|SKIPPED" | tail -n 1)"
  # Nothing a test bound may be left on the chroot's folders.
  if findmnt -rn -o TARGET | grep -qE "^$root/etc(/|$)"; then
    echo "FAIL: $what: a mount is left on the chroot's /etc:"; findmnt -rn -o TARGET | grep "^$root/etc"
    umount -R "$root/etc/mysql" "$root/etc/my.cnf" "$root/etc/hosts" 2>/dev/null
    failed=1
  fi
}

options=("$source_dir/tests/options/run_in_mount_namespace.sh" "$option_files")
without_hosts=("$source_dir/tests/support/run_without_hosts.sh" "$maintenance" "--gtest_filter=$filter")

# The mount that holds the chroot spreads nothing: both run, in a namespace whose root is left
# as it is.
expect "option files in a chroot" 0 "" "${options[@]}"
expect "without /etc/hosts in a chroot that has one" 0 "" "${without_hosts[@]}"

# The same chroot on a shared mount: a mount made in a namespace with the root's propagation
# left as it is would spread to its peers, so the namespace tests skip, saying why; the root
# without /etc/hosts needs no namespace and runs.
mount --make-shared /
expect "option files in a chroot on a shared mount" 77 \
  "unshare: cannot change root filesystem propagation" "${options[@]}"
mv "$root/etc/hosts" "$root/etc/hosts.away"
expect "a chroot without /etc/hosts on a shared mount" 0 "" "${without_hosts[@]}"
exit $failed
