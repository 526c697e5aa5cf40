#!/bin/sh
# Runs one per-kernel test entry: COMMAND with TRENDSPLIT_KERNEL naming the
# kernel. Where the processor lacks an instruction set the kernel needs, it
# runs nothing, says why, and exits 77, which ctest reads as skipped. The
# decision is made here, from the processor's own feature list, before any
# test runs: no line that a test prints can turn a failure into a skip, and a
# kernel that the processor has but the library does not use fails the
# tests it runs.
#   kernel_entry.sh KERNEL COMMAND [ARGUMENT...]
# TRENDSPLIT_CPUINFO names another feature list than /proc/cpuinfo (for the
# rule's own test).
set -eu
kernel=$1
shift
case $kernel in
    avx2) feature=avx2 ;;
    avx512) feature=avx512f ;;
    scalar | sse2 | neon | vector2) feature= ;;
    *) echo "kernel_entry.sh: no lane kernel is called '$kernel'" >&2; exit 2 ;;
esac
if [ -n "$feature" ]; then
    cpuinfo=${TRENDSPLIT_CPUINFO:-/proc/cpuinfo}
    flags=$(grep -m 1 '^flags' "$cpuinfo") ||
        { echo "kernel_entry.sh: $cpuinfo lists no processor features" >&2; exit 2; }
    case " ${flags#*:} " in
        *" $feature "*) ;;
        *) echo "SKIPPED: this processor lacks $feature, which the $kernel kernel needs"; exit 77 ;;
    esac
fi
TRENDSPLIT_KERNEL=$kernel
export TRENDSPLIT_KERNEL
exec "$@"
