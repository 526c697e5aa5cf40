#!/bin/sh
# The rule that skips a per-kernel entry: it skips (77) only where the feature
# list lacks the kernel's instructions; elsewhere the entry's own status
# stands, whatever it prints.
#   kernel_entry_test.sh
set -u
entry=$(dirname "$0")/kernel_entry.sh
cpuinfo=$(mktemp)
trap 'rm -f "$cpuinfo"' EXIT
failed=0
# check FLAGS EXPECTED_STATUS KERNEL COMMAND...
check() {
    flags=$1 expected=$2
    shift 2
    printf 'processor\t: 0\nflags\t\t: %s\n' "$flags" > "$cpuinfo"
    TRENDSPLIT_CPUINFO=$cpuinfo sh "$entry" "$@" > /dev/null 2>&1
    status=$?
    if [ "$status" -ne "$expected" ]; then
        echo "FAIL: flags '$flags', kernel_entry.sh $*: status $status, expected $expected"
        failed=1
    fi
}
names_kernel='test "$TRENDSPLIT_KERNEL" = '
check "fpu sse2 avx2"           77 avx512 true
check "fpu sse2 avx2 avx512fp16" 77 avx512 true
check "fpu sse2"                77 avx2 true
check "fpu sse2 avx2 avx512f"   0  avx512 sh -c "${names_kernel}avx512"
check "fpu sse2 avx2"           0  avx2 sh -c "${names_kernel}avx2"
check "fpu"                     0  sse2 sh -c "${names_kernel}sse2"
check "fpu"                     0  scalar sh -c "${names_kernel}scalar"
check "fpu sse2 avx2"           1  avx2 false
check "fpu sse2 avx2"           1  avx2 sh -c 'echo "SKIPPED: this processor does not run the avx2 kernel"; exit 1'
check "fpu sse2 avx2"           2  avx3 true
check ""                        77 avx2 true
: > "$cpuinfo"
TRENDSPLIT_CPUINFO=$cpuinfo sh "$entry" avx2 true > /dev/null 2>&1
[ $? -eq 2 ] || { echo "FAIL: a feature list without flags must be an error, not a skip"; failed=1; }
[ "$failed" -eq 0 ] && echo "the skip rule: 12 cases as expected"
exit "$failed"
