#!/usr/bin/env bash
# The Windows program as scripts/package-windows built it, read the way anyone can read it:
#  - its PE header asks for ASLR with a 64-bit address space, DEP and Terminal Server
#    awareness, and carries no link time;
#  - none of the build machine's folders is in it (ASCII or UTF-16), and OpenSSL reads its
#    configuration from the Windows folder the documentation names;
#  - the OpenSSL in it (its own version string) and the Debian versions its version resource
#    records are no older than the newest Debian serves: the machine's package lists (the binary
#    packages built from the two sources) and the signed source index the build fetched.
# Usage: check_build.sh <Windows build folder> <source folder>
set -u
out=$1
src=$2
program=$out/quarvel-tables.exe
[ -f "$program" ] || { echo "$program is missing: run scripts/package-windows"; exit 1; }

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# --- The PE header -------------------------------------------------------------------------
header=$(x86_64-w64-mingw32-objdump -p "$program")
characteristics=$(awk '$1 == "DllCharacteristics" { print $2 }' <<<"$header")
echo "DllCharacteristics 0x$characteristics"
for flag in "HIGH_ENTROPY_VA 0x0020" "DYNAMIC_BASE 0x0040" "NX_COMPAT 0x0100" \
            "TERMINAL_SERVER_AWARE 0x8000"; do
  read -r name bit <<<"$flag"
  (( (0x${characteristics:-0} & bit) == bit )) || fail "DllCharacteristics lacks $name ($bit)"
done
# objdump shows a time stamp of 0 as the epoch.
stamp=$(awk -F'\t+' '$1 == "Time/Date" { print $2 }' <<<"$header")
[[ $stamp == *" 1970" ]] || fail "the PE header carries a link time: $stamp"

# --- Folders -------------------------------------------------------------------------------
text=$( { strings -a -n 6 "$program"; strings -a -n 6 -e l "$program"; } )
for folder in "$(realpath "$src")" "$(realpath "$out")"; do
  if found=$(grep -F -m 3 -- "$folder" <<<"$text"); then
    fail "the program names the build folder $folder:"$'\n'"$found"
  fi
done
# Whatever folder the build ran in: the library prefix's and the compilers' own.
if found=$(grep -E -m 3 -- '/deps/(prefix|work)|/usr/(share|lib|x86_64-w64-mingw32)/' <<<"$text"); then
  fail "the program names folders of the build machine:"$'\n'"$found"
fi
grep -qF 'OPENSSLDIR: "C:/Program Files/Common Files/SSL"' <<<"$text" ||
  fail "OpenSSL's OPENSSLDIR is not C:/Program Files/Common Files/SSL: $(grep -m 1 '^OPENSSLDIR' <<<"$text")"

# --- Versions ------------------------------------------------------------------------------
apt_dir=$out/deps/apt
private=(-o "Dir::Etc::sourcelist=/dev/null" -o "Dir::Etc::sourceparts=$apt_dir/parts"
         -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
# The newest version Debian serves of source package $1 (whose binary package $2 the machine's
# own lists know), from both sets of lists.
newest_served() {
  local newest='' version
  while read -r version; do
    [ -n "$version" ] || continue
    if [ -z "$newest" ] || dpkg --compare-versions "$version" gt "$newest"; then
      newest=$version
    fi
  done < <(apt-cache madison "$2" 2>/dev/null | awk -F' *[|] *' '{ print $2 }'
           if [ -d "$apt_dir/lists" ]; then
             apt-cache "${private[@]}" showsrc "$1" 2>/dev/null |
               awk -v p="$1" '/^Package: / { ours = ($2 == p) } ours && /^Version: / { print $2 }'
           fi)
  echo "$newest"
}
upstream() {
  local version=${1#*:}
  echo "${version%%-*}"
}

carried=$(grep -m 1 -oE '^OpenSSL [0-9]+\.[0-9]+\.[0-9]+' <<<"$text" | cut -d' ' -f2)
recorded=$(grep -m 1 -E '^OpenSSL .*, Connector/C of MariaDB ' <<<"$text")
echo "OpenSSL in the program: ${carried:-none}"
echo "Version resource: ${recorded:-none}"
[ -n "$carried" ] || fail "no OpenSSL version string in the program"
[ -n "$recorded" ] || fail "the version resource records no library versions"
recorded_openssl=$(sed -n 's/^OpenSSL \([^,]*\), .*/\1/p' <<<"$recorded")
recorded_mariadb=$(sed -n 's/.*Connector\/C of MariaDB \(.*\)$/\1/p' <<<"$recorded")
[ "$(upstream "$recorded_openssl")" = "$carried" ] ||
  fail "the version resource says OpenSSL $recorded_openssl, the library is $carried"

newest_openssl=$(newest_served openssl openssl)
newest_mariadb=$(newest_served mariadb libmariadb3)
echo "Newest Debian serves: openssl ${newest_openssl:-unknown}, mariadb ${newest_mariadb:-unknown}"
if [ -z "$newest_openssl" ] || [ -z "$newest_mariadb" ]; then
  fail "apt knows no version of openssl or mariadb (apt-get update, or run scripts/package-windows)"
else
  if [ -n "$carried" ] && dpkg --compare-versions "$carried" lt "$(upstream "$newest_openssl")"; then
    fail "the program carries OpenSSL $carried; Debian serves $newest_openssl: run scripts/package-windows"
  fi
  if [ -n "$recorded_mariadb" ] && dpkg --compare-versions "$recorded_mariadb" lt "$newest_mariadb"; then
    fail "the program carries Connector/C of MariaDB $recorded_mariadb; Debian serves $newest_mariadb"
  fi
fi

[ "$failures" -eq 0 ] && echo "The Windows program is hardened, current and names no build folder."
exit $((failures > 0))
