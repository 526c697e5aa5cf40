#!/usr/bin/env bash
# Builds the library and the command-line tool, splits the bundled quarterly
# US GDP series into trend and cycle with the smoothing weight 1600, and
# writes the table and a chart to build/demo/output/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages cmake make g++ libcli11-dev
configure demo -DTRENDSPLIT_BUILD_TESTS=OFF -DTRENDSPLIT_BUILD_BENCHMARKS=OFF
build demo

output="$root/build/demo/output"
mkdir -p "$output"
"$root/build/demo/tools/trendsplit" --lambda 1600 \
    -o "$output/us-real-gdp-split.csv" --plot "$output/us-real-gdp-split.svg" \
    "$root/data/us-real-gdp-quarterly.csv"

echo "Split of the quarterly US real GDP series (billions of chained 2005 dollars), lambda = 1600."
echo "Wrote build/demo/output/us-real-gdp-split.csv and build/demo/output/us-real-gdp-split.svg; the first rows:"
echo
head -n 4 "$output/us-real-gdp-split.csv" |
    awk -F, '{ printf "%-8s %10s %20s %22s\n", $1, $2, $3, $4 }'
echo
echo "The tool is build/demo/tools/trendsplit ('build/demo/tools/trendsplit --help' lists its options)."
