#!/usr/bin/env bash
# Unpacks the package that scripts/package made into a temporary folder, as dpkg would
# install it, and runs a desktop test on the program from there in a private network
# namespace.
# Usage: run_packaged.sh <package folder> <run_in_namespace.sh> <test binary>
set -u
folder=$1
run_in_namespace=$2
test_binary=$3

debs=("$folder"/quarvel-tables_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "no single package in $folder" >&2; exit 1; }

root=$(mktemp -d /tmp/quarvel-packaged-XXXXXX) || exit 1
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "${debs[0]}" "$root" || exit 1
"$run_in_namespace" "$test_binary" "$root/usr/bin/quarvel-tables"
