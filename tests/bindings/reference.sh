#!/usr/bin/env bash
# Writes OUTPUT_DIR/reference-values.bin: the cases that the Octave and R
# front ends must reproduce, with the C library's own results.
#   bash tests/bindings/reference.sh OUTPUT_DIR
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
bash "$root/scripts/compile_library.sh" "$out/library"
cc -std=c99 -O2 -I"$root/include" -c "$root/tests/bindings/reference_values.c" \
    -o "$out/reference_values.o"
c++ -o "$out/reference_values" "$out/reference_values.o" "$out"/library/*.o -lm
"$out/reference_values" "$out/reference-values.bin"
