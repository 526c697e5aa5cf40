#!/bin/sh
# Checks the built shared library's dynamic interface: trendsplit is the only
# defined dynamic symbol, the soname carries the major version, and the
# library needs nothing but the C library.
set -eu
library=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

symbols=$(nm -D --defined-only "$library" | awk '{print $NF}')
[ "$symbols" = "trendsplit" ] || fail "defined dynamic symbols are: $(echo $symbols)"

soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libtrendsplit.so.1" ] || fail "soname is '$soname'"

needed=$(readelf -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ "$needed" = "libc.so.6" ] || fail "needs: $(echo $needed)"

echo "exports: trendsplit only; soname $soname; needs $needed"
