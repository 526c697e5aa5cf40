#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test:
#   1. the Linux library, tool, Python package and benchmarks in a release
#      build, including a memcheck run and one short run of the benchmarks;
#   2. the same suites under AddressSanitizer and UndefinedBehaviorSanitizer;
#   3. the concurrency test under ThreadSanitizer;
#   4. a bounded run of each fuzz target (Clang's libFuzzer);
#   5. the Windows DLLs, cross-built with MinGW-w64 and run under Wine, each
#      compared bit for bit with the Linux build; the 32-bit one inside an
#      emulated machine where this kernel cannot run 32-bit programs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_packages cmake make g++ binutils pkgconf libgtest-dev libcli11-dev librsvg2-bin libxml2-utils \
    valgrind clang libclang-rt-14-dev libbenchmark-dev liblapack-dev libeigen3-dev \
    python3 python3-numpy python3-pandas python3-pytest python3-scipy \
    gcc-mingw-w64-i686 g++-mingw-w64-i686 gcc-mingw-w64-x86-64 g++-mingw-w64-x86-64 wine wine64

# run_tests DIR [CTEST OPTION...]
run_tests() {
    local dir=$1
    shift
    echo "== $dir"
    (cd "$root/build/$dir" && ctest --output-on-failure --parallel "$jobs" "$@")
}

configure release -DTRENDSPLIT_WERROR=ON
build release
run_tests release

configure sanitize -DTRENDSPLIT_WERROR=ON -DTRENDSPLIT_SANITIZE=ON -DTRENDSPLIT_BUILD_EXAMPLES=OFF
build sanitize
run_tests sanitize

configure tsan -DTRENDSPLIT_WERROR=ON -DTRENDSPLIT_THREAD_SANITIZER=ON -DTRENDSPLIT_BUILD_EXAMPLES=OFF \
    -DTRENDSPLIT_BUILD_TOOL=OFF -DTRENDSPLIT_BUILD_BENCHMARKS=OFF
build tsan --target concurrency_test
run_tests tsan -R Concurrency

CC=clang CXX=clang++ configure fuzz -DTRENDSPLIT_WERROR=ON -DTRENDSPLIT_BUILD_FUZZERS=ON \
    -DTRENDSPLIT_BUILD_TESTS=OFF -DTRENDSPLIT_BUILD_EXAMPLES=OFF
build fuzz
run_tests fuzz

# The 32-bit DLL runs under the 32-bit Wine: directly where this kernel
# executes 32-bit x86 programs, otherwise inside a small emulated machine
# (scripts/run-in-vm.sh) that sees the same build trees.
ensure_i386_packages wine32:i386
for arch in x86_64 i686; do
    configure "mingw-$arch" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-$arch.cmake" \
        -DTRENDSPLIT_WERROR=ON -DTRENDSPLIT_RUN_WINDOWS_TESTS=ON -DTRENDSPLIT_NATIVE_BUILD_DIR="$root/build/release"
    build "mingw-$arch"
    if [ "$arch" = i686 ] && ! can_run_32bit_x86; then
        echo "== mingw-i686 (this kernel cannot execute 32-bit x86 programs: running in an emulated machine)"
        bash "$root/scripts/run-in-vm.sh" "$root/build/mingw-i686" \
            ctest --output-on-failure --parallel "$jobs" ||
            { echo "The 32-bit DLL's tests failed in the emulated machine" >&2; exit 1; }
    else
        run_tests "mingw-$arch"
    fi
done
