#!/usr/bin/env bash
# Compiles the library and its companion from src/ with their shipping
# flags (strict binary64, no fused multiply-add) into OUTPUT_DIR/*.o, for
# the front ends that link them into a module of their own (Octave) and for
# the program that writes the C library's results for their tests.
#   bash scripts/compile_library.sh OUTPUT_DIR
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$1
mkdir -p "$out"
for source in trendsplit one_sided columns lanes weights workspace; do
    c++ -O3 -std=c++17 -fPIC -ffp-contract=off -fno-exceptions -fno-rtti -fvisibility=hidden -Wno-psabi \
        -I"$root/include" -I"$root/src" -I"$root/common" -DTRENDSPLIT_BUILDING_LIBRARY \
        -c "$root/src/$source.cpp" -o "$out/$source.o"
done
