#!/usr/bin/env bash
# Runs every benchmark of peers_bench in a fresh process (so that each starts
# from the allocator's initial state), three times: with the C library's
# allocator as it comes, repeating each call for 0.3 s ("default"); the same,
# but as single calls, 15 of them, the median kept ("fresh": what a host that
# calls now and then meets); and with the allocator told to keep freed memory
# ("memory kept"); then the figures for many series at once (bench/tables.py).
# Writes the merged JSON results, the Markdown tables and the plot to
# build/benchmarks/, or, with --update-docs, to docs/ (the figures the README
# links). About 20 minutes on 8 cores; --quick measures sizes up to 10^5
# briefly (three fresh-memory calls each), in one to two minutes with its build, and never
# writes to docs/.
#   bash bench/run.sh [--update-docs | --quick]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"

output="$root/build/benchmarks"
quick=
case "${1:-}" in
    --update-docs) output="$root/docs" ;;
    --quick) quick=1 ;;
    "") ;;
    *) echo "usage: bash bench/run.sh [--update-docs | --quick]" >&2; exit 2 ;;
esac

ensure_packages cmake make g++ libcli11-dev libbenchmark-dev liblapack-dev libeigen3-dev python3 python3-matplotlib
# A build tree of its own: the libraries, the tool and the benchmark harness.
configure bench -DTRENDSPLIT_BUILD_TESTS=OFF -DTRENDSPLIT_BUILD_EXAMPLES=OFF -DTRENDSPLIT_BUILD_TOOL=ON -DTRENDSPLIT_BUILD_BENCHMARKS=ON
build bench --target peers_bench
mkdir -p "$output"
bench="$root/build/bench/bench/peers_bench"
# The raw results stay in build/benchmarks/raw, so that a report can be
# made again from them (bench/report.py) without measuring again.
work="$root/build/benchmarks/raw"
rm -rf "$work"
mkdir -p "$work"

# glibc returns freed memory to the system when the top of the heap grows
# past its trim threshold; these settings keep it, up to the largest values
# glibc accepts.
keep_memory="glibc.malloc.trim_threshold=4294967295:glibc.malloc.mmap_threshold=33554432"

run_all() {
    local mode=$1 tunables=$2 name
    shift 2
    local files=()
    while read -r name; do
        # Single calls of Eigen at 10^7 take half a minute each; 15 of them
        # would double the run for one figure of a peer.
        if [ "$mode" = fresh ] && [ "$name" = eigen_simplicial_ldlt/10000000 ]; then
            continue
        fi
        local file="$work/$mode-${name//\//-}.json"
        GLIBC_TUNABLES=$tunables "$bench" --benchmark_filter="^${name}\$" "$@" \
            --benchmark_out="$file" --benchmark_out_format=json > /dev/null
        files+=("$file")
        echo "  $mode $name" >&2
    done < <("$bench" --benchmark_list_tests | grep -E "${sizes:-.}")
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

if [ -n "$quick" ]; then
    sizes='/(100|1000|10000|100000)$'
    run_all default "" --benchmark_min_time=0.02
    run_all kept "$keep_memory" --benchmark_min_time=0.02
    run_all fresh "" --benchmark_min_time=0 --benchmark_repetitions=3
else
    run_all default "" --benchmark_min_time=0.3
    run_all fresh "" --benchmark_min_time=0 --benchmark_repetitions=15
    run_all kept "$keep_memory" --benchmark_min_time=0.3
fi
# The report is made before anything is written to the output folder.
/usr/bin/python3 "$root/bench/report.py" "$work/default.json" "$work/kept.json" --fresh "$work/fresh.json" \
    --table "$work/benchmarks.md" --plot "$work/benchmarks.png"
cp "$work/default.json" "$output/benchmarks-default.json"
cp "$work/fresh.json" "$output/benchmarks-fresh.json"
cp "$work/kept.json" "$output/benchmarks-memory-kept.json"
cp "$work/benchmarks.md" "$work/benchmarks.png" "$output/"
cat "$output/benchmarks.md"
# Many series at once: the Python package, the tool's long files, Dask.
ensure_packages python3-numpy python3-scipy python3-pandas python3-dask python3-distributed
build bench --target trendsplit trendsplit_companion trendsplit_tool
TRENDSPLIT_LIBRARY="$root/build/bench/libtrendsplit.so.1" PYTHONPATH="$root/python" \
    /usr/bin/python3 "$root/bench/tables.py" --output "$output/tables.md" ${quick:+--quick} \
    2> "$work/tables.log" || { cat "$work/tables.log" >&2; exit 1; }
TRENDSPLIT_LIBRARY="$root/build/bench/libtrendsplit.so.1" PYTHONPATH="$root/python" \
    /usr/bin/python3 "$root/bench/lanes_speed.py" --output "$output/lanes-speed-run.md" ${quick:+--quick}
TRENDSPLIT_LIBRARY="$root/build/bench/libtrendsplit.so.1" PYTHONPATH="$root/python" \
    /usr/bin/python3 "$root/bench/smoother_speed.py" --output "$output/smoother-speed-run.md" ${quick:+--quick}
/usr/bin/python3 "$root/bench/tool_speed.py" --tool "$root/build/bench/tools/trendsplit" --folder "$work/tool-files" \
    --output "$output/tool-speed-run.md" ${quick:+--quick}
echo "Wrote ${output#"$root"/}/benchmarks.md, benchmarks.png, tables.md, lanes-speed-run.md, smoother-speed-run.md,"
echo "tool-speed-run.md and the JSON results."
