#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test, in stages:
#   release   the Linux library, tool, Python package and benchmarks, including
#             a memcheck run, one short run of the benchmarks, the golden
#             digests, a replay of the committed fuzz inputs and the conformance table
#             through the C API, the Python package and the tool;
#   sanitize  the same suites under AddressSanitizer and UndefinedBehaviorSanitizer;
#   tsan      the concurrency test, the tool's threads and its pool under
#             ThreadSanitizer;
#   fuzz      a bounded run of each fuzz target (Clang's libFuzzer);
#   windows   the Windows DLLs, cross-built with MinGW-w64 and run under Wine
#             against the golden digests; the 32-bit one inside an emulated
#             machine where this kernel cannot run 32-bit programs;
#   cross     the library for aarch64 and s390x (big-endian), run under
#             qemu-user against the golden digests and the fuzz inputs;
#   r         the R package: built, checked with R CMD check, and tested
#             against the C library's results and the conformance table;
#   octave    the Octave MEX function, built from the library's sources with
#             mkoctfile, against the C library's results, its own tests and
#             the conformance table;
#   web       the page: the tool compiled to WebAssembly, driven in headless
#             Chromium, its CSV and chart compared byte for byte with the
#             native tool's, its refusals word for word;
#   documents the commands of the README and of every guide under docs/, run
#             as a reader runs them after the quick start, what they print
#             compared with what the documents show, and every link followed.
#
#   bash scripts/test.sh [STAGE...]      default: every stage, in this order
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

all_stages="release sanitize tsan fuzz windows cross r octave web documents"
stages=${*:-$all_stages}
for stage in $stages; do
    case " $all_stages " in
        *" $stage "*) ;;
        *) echo "usage: bash scripts/test.sh [STAGE...], stages: $all_stages" >&2; exit 2 ;;
    esac
done

# Every skip of the run, with its reason, printed at the end of the run.
skipped="$root/build/skipped.txt"
mkdir -p "$root/build"
: > "$skipped"

# run_tests DIR [CTEST OPTION...]: runs a build tree's tests and notes what
# they skipped (whole entries, and tests skipped inside an entry that ran).
run_tests() {
    local dir=$1
    shift
    echo "== $dir"
    local junit="$root/build/$dir/ctest-results.xml" status=0
    rm -f "$junit"
    (cd "$root/build/$dir" && ctest --output-on-failure --parallel "$jobs" \
        --output-junit "$junit" --test-output-size-passed 1000000 "$@") || status=$?
    if [ -f "$junit" ]; then
        ensure_packages python3
        python3 "$root/scripts/skipped_tests.py" "$dir" "$junit" >> "$skipped"
    fi
    return "$status"
}

# note_skip LABEL REASON: a skip outside ctest, for the list at the end.
note_skip() {
    echo "$1: $2" >> "$skipped"
}

report_skips() {
    if [ -s "$skipped" ]; then
        echo "== skipped ($(wc -l < "$skipped")), and why:"
        sed 's/^/  /' "$skipped"
    else
        echo "== skipped: nothing"
    fi
}

stage_release() {
    ensure_packages cmake make g++ binutils pkgconf libgtest-dev libcli11-dev librsvg2-bin libxml2-utils \
        valgrind libbenchmark-dev liblapack-dev libeigen3-dev \
        python3 python3-numpy python3-pandas python3-pytest python3-hypothesis python3-scipy \
        python3-venv python3-pip python3-setuptools python3-wheel python3-build python3-dask python3-distributed
    configure release -DTRENDSPLIT_WERROR=ON
    build release
    run_tests release
}

stage_sanitize() {
    ensure_packages cmake make g++ libgtest-dev libcli11-dev librsvg2-bin libxml2-utils
    configure sanitize -DTRENDSPLIT_WERROR=ON -DTRENDSPLIT_SANITIZE=ON -DTRENDSPLIT_BUILD_EXAMPLES=OFF
    build sanitize
    run_tests sanitize
}

stage_tsan() {
    ensure_packages cmake make g++ libgtest-dev libcli11-dev
    configure tsan -DTRENDSPLIT_WERROR=ON -DTRENDSPLIT_THREAD_SANITIZER=ON -DTRENDSPLIT_BUILD_EXAMPLES=OFF \
        -DTRENDSPLIT_BUILD_TOOL=ON -DTRENDSPLIT_BUILD_BENCHMARKS=OFF
    build tsan --target concurrency_test trendsplit_tool parallel_for_test
    run_tests tsan -R "Concurrency|tool_threads|ParallelFor"
}

stage_fuzz() {
    ensure_clang
    ensure_packages libcli11-dev
    CC=clang CXX=clang++ configure fuzz -DTRENDSPLIT_WERROR=ON -DTRENDSPLIT_BUILD_FUZZERS=ON \
        -DTRENDSPLIT_BUILD_TESTS=OFF -DTRENDSPLIT_BUILD_EXAMPLES=OFF
    build fuzz
    run_tests fuzz
}

stage_windows() {
    ensure_packages cmake make gcc-mingw-w64-i686 g++-mingw-w64-i686 gcc-mingw-w64-x86-64 g++-mingw-w64-x86-64 \
        binutils-mingw-w64-i686 binutils-mingw-w64-x86-64 wine wine64
    # The 32-bit DLL runs under the 32-bit Wine: directly where this kernel
    # executes 32-bit x86 programs, otherwise inside a small emulated machine
    # (scripts/run-in-vm.sh) that sees the same build trees.
    ensure_i386_packages wine32:i386
    for arch in x86_64 i686; do
        configure "mingw-$arch" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-$arch.cmake" \
            -DTRENDSPLIT_WERROR=ON -DTRENDSPLIT_RUN_WINDOWS_TESTS=ON
        build "mingw-$arch"
        if [ "$arch" = i686 ] && ! can_run_32bit_x86; then
            echo "== mingw-i686 (this kernel cannot execute 32-bit x86 programs: running in an emulated machine)"
            # Nothing the guest writes reaches this machine: its skips are
            # read from what ctest prints.
            local log="$root/build/mingw-i686/ctest-vm.log"
            bash "$root/scripts/run-in-vm.sh" "$root/build/mingw-i686" \
                ctest --output-on-failure --parallel "$jobs" | tee "$log" ||
                { echo "The 32-bit DLL's tests failed in the emulated machine" >&2; exit 1; }
            sed -n 's/^.*Test *#[0-9]*: \([^ ]*\) .*\*\*\*Skipped.*$/mingw-i686: \1: reason not kept by the emulated machine/p' \
                "$log" >> "$skipped"
        else
            run_tests "mingw-$arch"
        fi
    done
}

stage_cross() {
    ensure_packages cmake make g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user
    for arch in aarch64 s390x; do
        configure "$arch" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/$arch-linux.cmake" \
            -DTRENDSPLIT_WERROR=ON -DTRENDSPLIT_BUILD_TOOL=OFF -DTRENDSPLIT_BUILD_BENCHMARKS=OFF \
            -DTRENDSPLIT_BUILD_EXAMPLES=OFF
        build "$arch"
        run_tests "$arch"
    done
}

stage_octave() {
    # Octave, and what its plot needs to draw into files without a display.
    ensure_packages g++ octave liboctave-dev gnuplot-nox fonts-freefont-otf ghostscript
    local out="$root/build/octave"
    bash "$root/octave/build.sh" "$out" > /dev/null
    bash "$root/tests/bindings/reference.sh" "$out"
    echo "== octave"
    # --no-history: Octave saves its command history at exit and, on a
    # machine without ~/.local/share, says "error: ignoring const
    # execution_exception& while preparing to exit" when it cannot.
    local octave=(octave --no-gui --quiet --no-init-file --no-history)
    # As docs/octave.md runs them (the tests find the data beside the build),
    # with the C library's results named for the block that compares them.
    (cd "$out" && TRENDSPLIT_REFERENCE="$out/reference-values.bin" \
        "${octave[@]}" --eval \
        '[n, total, ~, ~, skipped, runtime_skipped] = test ("trendsplit", "quiet", stdout);
         printf ("%d passed, %d failed\n", n, total - n);
         if (skipped + runtime_skipped > 0)
           printf ("SKIPPED: %d of its test blocks (their conditions did not hold)\n", skipped + runtime_skipped);
         endif
         exit (n != total)') | tee "$out/test.log"
    sed -n 's/^SKIPPED: /octave: trendsplit.m: /p' "$out/test.log" >> "$skipped"
    echo "== conformance (Octave)"
    (cd "$out" && TRENDSPLIT_DATA_DIR="$root/data" "${octave[@]}" -p "$out" -p "$root/tests/conformance" \
        --eval conformance)
    # The example of docs/octave.md: the GDP series split and drawn to a PNG file.
    (cd "$root" && "${octave[@]}" -p "$out" octave/example_gdp.m "$out/us-real-gdp-split.png" \
        > "$out/example.log" 2>&1) || { cat "$out/example.log" >&2; exit 1; }
    [ -s "$out/us-real-gdp-split.png" ] || { echo "octave/example_gdp.m drew no chart" >&2; exit 1; }
}

stage_r() {
    # devscripts brings checkbashisms, with which R CMD check reads configure.
    ensure_packages g++ cmake r-base-dev r-cran-testthat r-cran-zoo r-cran-xts r-cran-generics devscripts
    local out="$root/build/r"
    rm -rf "$out" && mkdir -p "$out/library"
    # R reads the package's version from DESCRIPTION before anything runs;
    # it must be the header's.
    local version
    version=$(cmake -DROOT="$root" -P "$root/cmake/header_constants.cmake")
    grep -qx "Version: $version" "$root/r/DESCRIPTION" ||
        { echo "r/DESCRIPTION does not give the header's version $version" >&2; exit 1; }
    bash "$root/tests/bindings/reference.sh" "$out"
    # As docs/r.md says: a source tarball of r/ as it is in a fresh clone
    # (its src/library links to the library's sources, which the tarball
    # carries), installed, and checked as CRAN checks, without the network.
    (cd "$out" && R CMD build "$root/r" > build.log 2>&1) || { cat "$out/build.log" >&2; exit 1; }
    R CMD INSTALL --no-test-load -l "$out/library" "$out"/trendsplit_*.tar.gz > "$out/install.log" 2>&1 ||
        { cat "$out/install.log" >&2; exit 1; }
    echo "== r"
    (cd "$out" && TRENDSPLIT_REFERENCE="$out/reference-values.bin" _R_CHECK_CRAN_INCOMING_REMOTE_=false \
        _R_CHECK_FUTURE_FILE_TIMESTAMPS_=false R CMD check --as-cran --no-manual trendsplit_*.tar.gz \
        > check.log 2>&1) || { cat "$out/check.log" >&2; exit 1; }
    if grep -E '^Status: .*(WARNING|ERROR)' "$out/check.log" > /dev/null; then
        cat "$out/check.log" >&2
        exit 1
    fi
    grep '^Status:' "$out/check.log"
    (cd "$root/r/tests" && TRENDSPLIT_REFERENCE="$out/reference-values.bin" R_LIBS="$out/library" \
        Rscript -e 'library(testthat); library(trendsplit, warn.conflicts = FALSE)
                    results <- test_dir("testthat", reporter = "silent", stop_on_failure = FALSE)
                    r <- as.data.frame(results)
                    cat(sprintf("%d passed, %d failed\n", sum(r$nb) - sum(r$failed), sum(r$failed)))
                    for (test in results) for (e in test$results) if (inherits(e, "expectation_skip"))
                        cat(sprintf("SKIPPED: %s: %s\n", test$test, conditionMessage(e)))
                    quit(status = as.integer(sum(r$failed) > 0 || any(r$error)))') | tee "$out/test.log"
    sed -n 's/^SKIPPED: /r: /p' "$out/test.log" >> "$skipped"
    echo "== conformance (R)"
    TRENDSPLIT_DATA_DIR="$root/data" R_LIBS="$out/library" Rscript "$root/tests/conformance/conformance.R"
}

stage_web() {
    ensure_packages cmake make g++ libcli11-dev chromium iproute2 procps
    # The machine's Node.js and npm where it has them (npm may come with a
    # Node.js from outside Debian, which Debian's npm package cannot join).
    command -v node > /dev/null || ensure_packages nodejs
    command -v npm > /dev/null || ensure_packages npm
    bash "$root/scripts/build-page.sh"
    # The native tool that the page is compared with.
    configure release -DTRENDSPLIT_WERROR=ON
    build release --target trendsplit_tool
    local out="$root/build/web-test"
    mkdir -p "$out"
    cp "$root/tests/web/package.json" "$out/package.json"
    echo "== web: playwright-core from the npm registry, the page in /usr/bin/chromium"
    (cd "$out" && npm install --no-audit --no-fund --loglevel=error > npm.log 2>&1) || { cat "$out/npm.log" >&2; exit 1; }
    NODE_PATH="$out/node_modules" node "$root/tests/web/page_test.js" "$root/build/wasm/page" \
        "$root/build/release/tools/trendsplit" "$root/data" "$out"
}

stage_documents() {
    ensure_packages cmake make g++ pkgconf libcli11-dev python3 python3-numpy python3-pandas python3-venv \
        python3-pip python3-setuptools python3-wheel python3-dask python3-distributed \
        r-base-dev octave liboctave-dev gnuplot-nox fonts-freefont-otf ghostscript
    local out="$root/build/documents"
    rm -rf "$out" && mkdir -p "$out"
    echo "== documents"
    (cd "$root" && bash scripts/demo.sh > "$out/demo.log")
    python3 "$root/tests/documents/check_documents.py" "$root" "$out"
    cat "$out/skipped.txt" >> "$skipped"
}

# Whatever ends the run early, the stage it was in is named.
current_stage=
trap 'status=$?; if [ "$status" -ne 0 ] && [ -n "$current_stage" ]; then
          report_skips
          echo "scripts/test.sh: the $current_stage stage failed (run it alone: bash scripts/test.sh $current_stage)" >&2
      fi' EXIT
for stage in $stages; do
    current_stage=$stage
    started=$SECONDS
    "stage_$stage"
    echo "== $stage: done in $((SECONDS - started)) s"
done
current_stage=
report_skips
