#!/usr/bin/env bash
# Compiles the library and its companion into OUTPUT_DIR/*.o with the
# sources and flags that cmake/library_sources.cmake names, for the front
# ends that link them into a module of their own (Octave) and for the
# program that writes the C library's results for their tests.
#   bash scripts/compile_library.sh OUTPUT_DIR
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$1
# Only this list's objects: one left from a source since renamed would be
# linked with them.
mkdir -p "$out" && rm -f "$out"/*.o
asked() { cmake -DPRINT="$1" -P "$root/cmake/library_sources.cmake"; }
read -r -a flags <<< "$(asked flags)"
for source in $(asked sources); do
    c++ -O3 -std=c++17 -fPIC "${flags[@]}" -I"$root/include" -I"$root/src" -I"$root/common" \
        -c "$root/$source" -o "$out/$(basename "$source" .cpp).o"
done
