#!/usr/bin/env bash
# Runs every benchmark of peers_bench in a fresh process (so that each starts
# from the allocator's initial state), twice: with the C library's allocator
# as it comes, and with it told to keep freed memory. Writes the merged JSON
# results, the Markdown table and the plot.
#   bench/run.sh [BUILD_DIR] [OUTPUT_DIR]      defaults: build/release docs
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/release}
output=${2:-$root/docs}
bench="$build/bench/peers_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# glibc returns freed memory to the system when the top of the heap grows
# past its trim threshold; these settings keep it, up to the largest values
# glibc accepts.
keep_memory="glibc.malloc.trim_threshold=4294967295:glibc.malloc.mmap_threshold=33554432"

run_all() {
    local mode=$1 tunables=$2 name
    local files=()
    while read -r name; do
        local file="$work/$mode-${name//\//-}.json"
        GLIBC_TUNABLES=$tunables "$bench" --benchmark_filter="^${name}\$" --benchmark_min_time=0.3 \
            --benchmark_out="$file" --benchmark_out_format=json > /dev/null
        files+=("$file")
        echo "  $mode $name" >&2
    done < <("$bench" --benchmark_list_tests)
    /usr/bin/python3 - "$work/$mode.json" "${files[@]}" <<'PY'
import json, sys
merged = None
for path in sys.argv[2:]:
    with open(path) as file:
        data = json.load(file)
    if merged is None:
        merged = data
    else:
        merged["benchmarks"] += data["benchmarks"]
with open(sys.argv[1], "w") as file:
    json.dump(merged, file, indent=1)
PY
}

run_all default ""
run_all kept "$keep_memory"
cp "$work/default.json" "$output/benchmarks-default.json"
cp "$work/kept.json" "$output/benchmarks-memory-kept.json"
/usr/bin/python3 "$root/bench/report.py" "$output/benchmarks-default.json" "$output/benchmarks-memory-kept.json" \
    --table "$output/benchmarks.md" --plot "$output/benchmarks.png"
cat "$output/benchmarks.md"
