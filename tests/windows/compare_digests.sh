#!/bin/sh
# Runs the fixed case set on the native library and on the DLL under Wine and
# requires the same status and output digest for every case.
#   compare_digests.sh NATIVE_HOST NATIVE_LIBRARY WINE WINDOWS_HOST DLL
set -eu
native=$(mktemp)
windows=$(mktemp)
trap 'rm -f "$native" "$windows"' EXIT
"$1" "$2" > "$native"
"$3" "$4" "$5" | tr -d '\r' > "$windows"
cases=$(wc -l < "$native")
[ "$cases" -gt 0 ] || { echo "FAIL: the native host printed no cases"; exit 1; }
if ! diff "$native" "$windows" > /dev/null; then
    echo "FAIL: results differ (case size weight flag placement status digest):"
    diff "$native" "$windows" | head -n 20
    exit 1
fi
echo "$cases cases: identical status and output bits"
