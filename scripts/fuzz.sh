#!/usr/bin/env bash
# Fuzzes for as long as asked, on all cores, keeping the corpus in
# build/fuzz/corpus-TARGET, then reports the line coverage of the library
# source reached by that corpus.
#   bash scripts/fuzz.sh [SECONDS] [TARGET]     defaults: 600 trendsplit (or csv)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

seconds=${1:-600}
target=${2:-trendsplit}
ensure_clang
ensure_packages libcli11-dev

CC=clang CXX=clang++ configure fuzz -DTRENDSPLIT_BUILD_FUZZERS=ON -DTRENDSPLIT_BUILD_TESTS=OFF \
    -DTRENDSPLIT_BUILD_EXAMPLES=OFF
build fuzz
corpus="$root/build/fuzz/tests/fuzz/corpus-$target"
mkdir -p "$corpus"
(cd "$root/build/fuzz" && "./tests/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len=4096 \
    -jobs="$jobs" -workers="$jobs" -print_final_stats=1 "$corpus" "$root/tests/fuzz/corpus/$target")
echo "Corpus: $(ls "$corpus" | wc -l) inputs in $corpus; per-worker logs: build/fuzz/fuzz-*.log"

# Coverage of the library source by the corpus, with a separately built replay.
CC=clang CXX=clang++ configure fuzz-coverage -DTRENDSPLIT_BUILD_FUZZERS=ON -DTRENDSPLIT_BUILD_TESTS=OFF \
    -DTRENDSPLIT_BUILD_EXAMPLES=OFF -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
    -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate"
build fuzz-coverage
replay="$root/build/fuzz-coverage/tests/fuzz/${target}_fuzz"
rm -f "$root/build/fuzz-coverage/replay.profraw"
LLVM_PROFILE_FILE="$root/build/fuzz-coverage/replay.profraw" "$replay" -runs=0 "$corpus" > /dev/null 2>&1
llvm-profdata merge -sparse "$root/build/fuzz-coverage/replay.profraw" -o "$root/build/fuzz-coverage/replay.profdata"
if [ "$target" = trendsplit ]; then
    sources=("$root/src/core/trendsplit.cpp")
else
    sources=("$root/tools/csv_reader.cpp" "$root/tools/series_table.cpp")
fi
llvm-cov report "$replay" -instr-profile="$root/build/fuzz-coverage/replay.profdata" "${sources[@]}"
