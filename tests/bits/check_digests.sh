#!/bin/sh
# Runs a digest host (any command, such as a program under an emulator or
# Wine) and requires the status and output digest of every case to be those
# committed in the golden file; names every case that differs.
#   check_digests.sh GOLDEN COMMAND [ARGUMENT...]
set -eu
golden=$1
shift
got=$(mktemp)
trap 'rm -f "$got"' EXIT
"$@" | tr -d '\r' > "$got"
cases=$(wc -l < "$golden")
if ! cmp -s "$golden" "$got"; then
    echo "FAIL: these calls differ from $golden (case size weight flag placement status digest):"
    diff "$golden" "$got" | grep '^[<>]' | sed 's/^</  expected/; s/^>/  got     /' | head -n 40
    exit 1
fi
echo "$cases calls: the same status and output bits as the golden digests"
