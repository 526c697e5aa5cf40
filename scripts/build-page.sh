#!/usr/bin/env bash
# Builds the page that splits a CSV in the browser: the command-line tool
# compiled to WebAssembly by Debian's Emscripten, from the same sources and
# with the same arithmetic flags as every other build, beside a static page
# that runs it in a worker. Everything lands in build/wasm/page/.
#
#   bash scripts/build-page.sh           build
#   bash scripts/build-page.sh --serve   build, then serve it on http://127.0.0.1:8000/
#                                        (this machine only; Ctrl-C stops it)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages cmake make emscripten node-acorn libcli11-dev python3
# Emscripten's own scripts need Debian's Node.js modules (acorn), which a
# Node.js from elsewhere does not look for.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
mkdir -p "$root/build/wasm"
emcmake cmake -S "$root" -B "$root/build/wasm" -Wno-dev -DCMAKE_BUILD_TYPE=Release -DTRENDSPLIT_WERROR=ON \
    -DTRENDSPLIT_BUILD_TESTS=OFF -DTRENDSPLIT_BUILD_EXAMPLES=OFF -DTRENDSPLIT_BUILD_BENCHMARKS=OFF \
    -DCLI11_DIR=/usr/share/cmake/CLI11 > "$root/build/wasm/configure.log" 2>&1 ||
    { cat "$root/build/wasm/configure.log" >&2; exit 1; }
build wasm --target trendsplit_tool
echo "The page: $root/build/wasm/page/index.html ($(du -sh "$root/build/wasm/page" | cut -f1))"

if [ "${1:-}" = "--serve" ]; then
    echo "Open http://127.0.0.1:8000/ in a browser."
    exec python3 -m http.server 8000 --bind 127.0.0.1 --directory "$root/build/wasm/page"
fi
