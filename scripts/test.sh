#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test: once in a
# release build, once with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages cmake make g++ binutils libgtest-dev

configure release -DTRENDSPLIT_WERROR=ON
build release
(cd "$root/build/release" && ctest --output-on-failure --parallel "$jobs")

configure sanitize -DTRENDSPLIT_WERROR=ON -DTRENDSPLIT_SANITIZE=ON -DTRENDSPLIT_BUILD_EXAMPLES=OFF
build sanitize
(cd "$root/build/sanitize" && ctest --output-on-failure --parallel "$jobs")
