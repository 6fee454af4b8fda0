#!/usr/bin/env bash
# Unpacks the package that scripts/package made into a temporary folder, as dpkg would
# install it, and runs the end-to-end test on the program from there.
# Usage: run_packaged.sh <package folder> <run_in_namespace.sh> <test_e2e>
set -u
folder=$1
run_in_namespace=$2
test_binary=$3

debs=("$folder"/quarvel-tables_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "no single package in $folder" >&2; exit 1; }

# A filter (GTEST_FILTER) that no longer names a test would pass without running one.
"$test_binary" --gtest_list_tests | grep -q '^  ' || { echo "GTEST_FILTER names no test of $test_binary" >&2; exit 1; }

root=$(mktemp -d /tmp/quarvel-packaged-XXXXXX) || exit 1
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "${debs[0]}" "$root" || exit 1
"$run_in_namespace" "$test_binary" "$root/usr/bin/quarvel-tables"
