#!/usr/bin/env bash
# Builds the Octave MEX function trendsplit from the library's own sources:
# the library and its companion compiled with their shipping flags
# (scripts/compile_library.sh), the gateway, which only translates types,
# with Octave's.
#   bash octave/build.sh [OUTPUT_DIR]      default: build/octave
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$(mkdir -p "${1:-$root/build/octave}" && cd "${1:-$root/build/octave}" && pwd)
command -v mkoctfile > /dev/null || { echo "octave/build.sh: mkoctfile is missing (Debian: liboctave-dev)" >&2; exit 1; }
objects="$out/objects"
includes=(-I"$root/include" -I"$root/src" -I"$root/common")
bash "$root/scripts/compile_library.sh" "$objects"
(cd "$objects" && CXXFLAGS="-O2 -std=c++17" mkoctfile --mex "${includes[@]}" \
    -o "$out/trendsplit.mex" "$root/octave/trendsplit_mex.cpp" "$objects"/*.o > /dev/null)
cp "$root/octave/trendsplit.m" "$out/"
echo "Built $out/trendsplit.mex"
