#!/bin/sh
# Embeds the project in another one with add_subdirectory, builds it and runs
# the consumer.   check_embed.sh PROJECT
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(cd "$(dirname "$0")" && pwd)
cmake -S "$here/embed" -B "$work" -DTRENDSPLIT_SOURCE_DIR="$1" > "$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 1; }
cmake --build "$work" > "$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
"$work/consumer"
