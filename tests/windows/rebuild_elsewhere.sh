#!/usr/bin/env bash
# Builds the Windows program and its installer again from a copy of the sources in another
# folder, into another build folder, against the same libraries, and compares them with those
# scripts/package-windows made: the same sources give the same bytes, wherever they are built.
# (scripts/check-windows-reproducible builds the libraries twice as well; it takes too long
# for every run.)
# Usage: rebuild_elsewhere.sh <source folder> <Windows build folder>
set -u
src=$(realpath "$1")
out=$(realpath "$2")
for file in quarvel-tables.exe deps/prefix/versions; do
  [ -f "$out/$file" ] || { echo "$out/$file is missing: run scripts/package-windows"; exit 1; }
done
setups=("$out"/quarvel-tables-*-setup.exe)
[ -f "${setups[0]}" ] || { echo "no installer in $out: run scripts/package-windows"; exit 1; }

copy=$(mktemp -d /tmp/quarvel-rebuild-XXXXXX) || exit 1
trap 'rm -rf "$copy"' EXIT
mkdir -p "$copy/sources/elsewhere"
# The files git would take, as they are now (changes not yet committed included).
(cd "$src" && git ls-files -z --cached --others --exclude-standard |
   tar --null --files-from=- --ignore-failed-read -cf -) |
  tar -xf - -C "$copy/sources/elsewhere" || exit 1

start=$SECONDS
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct)} \
  QUARVEL_WINDOWS_PREFIX=$out/deps/prefix QUARVEL_WINDOWS_OUT=$copy/build \
  QUARVEL_JOBS=${QUARVEL_JOBS:-4} "$copy/sources/elsewhere/scripts/package-windows" \
  >"$copy/build.log" 2>&1 || {
  tail -n 30 "$copy/build.log"
  echo "FAIL: the second build failed"
  exit 1
}
echo "Built again in $copy in $((SECONDS - start)) s"

status=0
for file in quarvel-tables.exe "$(basename "${setups[0]}")"; do
  sha256sum "$out/$file" "$copy/build/$file"
  cmp -s "$out/$file" "$copy/build/$file" || { echo "FAIL: $file differs"; status=1; }
done
exit $status
