#!/bin/sh
# Runs a digest host (any command, such as a program under an emulator or
# Wine) and requires the status and output digest of every case to be those
# committed in the golden file; names every case that differs.
#   check_digests.sh GOLDEN COMMAND [ARGUMENT...]
set -eu
golden=$1
shift
got=$(mktemp)
said=$(mktemp)
trap 'rm -f "$got" "$said"' EXIT
"$@" 2> "$said" | tr -d '\r' > "$got"
cat "$said" >&2
# A host that runs the lanes says with which kernel. Where TRENDSPLIT_KERNEL
# names one (tests/kernel_entry.sh sets it only where the processor runs
# it), the digests must come from that kernel: from another they would prove
# nothing about it.
if [ -n "${TRENDSPLIT_KERNEL:-}" ] && grep -q 'with the .* kernel' "$said" &&
   ! grep -q "with the $TRENDSPLIT_KERNEL kernel" "$said"; then
    echo "FAIL: TRENDSPLIT_KERNEL names the $TRENDSPLIT_KERNEL kernel, but the library ran another"
    exit 1
fi
cases=$(wc -l < "$golden")
if ! cmp -s "$golden" "$got"; then
    echo "FAIL: these calls differ from $golden (case size weight flag placement status digest):"
    diff "$golden" "$got" | grep '^[<>]' | sed 's/^</  expected/; s/^>/  got     /' | head -n 40
    exit 1
fi
echo "$cases calls: the same status and output bits as the golden digests"
