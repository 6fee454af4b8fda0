# Sourced by the scripts that run a test in a private mount namespace of its own. Defines
# private_mount_namespace, which sets
#   namespace     the unshare command that makes one here;
#   make_private  the shell command that, run first inside it, keeps every mount made there
#                 from spreading to the machine's own namespace;
# or, where the machine cannot give one, calls the caller's skip with the system's own words.

# Why mounts made in a namespace copied from this one could reach the machine's: the mount
# that holds / is shared, or cannot be told; nothing, and status 0, when it is not shared.
# Where / is not a mount point (a chroot), that mount lies outside this root: it is found by
# the mount id of an open descriptor on /, in the mounts as the machine's first process sees
# them.
root_mount_spreads() {
  local fd id fields
  if [ "$(readlink /proc/1/ns/mnt 2>/dev/null)" != "$(readlink /proc/self/ns/mnt)" ]; then
    echo "the mount that holds / cannot be told: process 1 is in another mount namespace"
    return 1
  fi
  exec {fd}</ || return 1
  id=$(awk '$1 == "mnt_id:" { print $2 }' "/proc/$BASHPID/fdinfo/$fd")
  exec {fd}<&-
  # The optional fields, between the mount options and "-", carry "shared:N" for a mount
  # whose mounts spread to its peers.
  if ! fields=$(awk -v id="$id" '$1 == id { for (i = 7; $i != "-"; i++) print $i; found = 1 }
                                 END { exit !found }' /proc/1/mountinfo 2>/dev/null); then
    echo "the mount that holds / (id ${id:-unknown}) is not in /proc/1/mountinfo"
    return 1
  fi
  if [[ $fields == *shared:* ]]; then
    echo "the mount that holds / lies outside this root and is shared, so what is mounted here would reach the machine's own mounts"
    return 1
  fi
}

private_mount_namespace() {
  command -v unshare >/dev/null 2>&1 || skip "unshare is not installed"
  namespace=(unshare --mount)
  [ "$(id -u)" -eq 0 ] || namespace=(unshare --map-root-user --mount)
  make_private='mount --make-rprivate /'
  local error retry spreads
  error=$("${namespace[@]}" true 2>&1) && return 0
  # unshare makes every mount private, from /; in a chroot / is not a mount point, which the
  # kernel refuses. With the propagation left as it is, a mount made inside spreads to the
  # machine wherever the mount it lands on is shared: that is safe only when the mount that
  # holds / is not, and once every mount seen inside is made private.
  [[ $error == *"cannot change root filesystem propagation"* ]] || skip "$error"
  spreads=$(root_mount_spreads) || skip "$error; $spreads"
  namespace+=(--propagation unchanged)
  make_private='awk '\''{ print $5 }'\'' /proc/self/mountinfo | while read -r target; do
                  mount --make-private "$target" || exit 1; done'
  retry=$("${namespace[@]}" sh -c "$make_private" 2>&1) || skip "$error; $retry"
}
