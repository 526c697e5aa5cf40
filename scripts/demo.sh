#!/usr/bin/env bash
# Builds the library and splits the bundled quarterly US GDP series into trend
# and cycle with the smoothing weight 1600.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages cmake make g++
configure demo -DTRENDSPLIT_BUILD_TESTS=OFF
build demo
"$root/build/demo/examples/gdp_split" "$root/data/us-real-gdp-quarterly.csv" 1600
