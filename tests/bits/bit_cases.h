/* A fixed set of calls whose results must be the same bits on every build of
 * the library, on every IEEE-754 platform: sizes from 0 to 4097, weights from
 * 0 to 1e16 and the special ones, both flags, in place and apart. Their
 * digests are committed in golden-digests.txt. */
#ifndef TRENDSPLIT_TESTS_BIT_CASES_H
#define TRENDSPLIT_TESTS_BIT_CASES_H

#include <stdio.h>

#include "trendsplit.h"

typedef int32_t(TRENDSPLIT_CALL *trendsplit_function)(const double *, uint32_t, double, double *,
                                                       int32_t);

/* Runs every case through `function` and prints one line per case: its
 * index, size, weight bits, flag, placement, status and a 64-bit FNV-1a
 * digest of the output array. The digest reads each value's bits as an
 * integer, least significant byte first, so that byte order does not enter;
 * every NaN is hashed as one canonical NaN, since hardware picks the sign
 * and payload of the NaNs it makes. Returns 0, or 1 if memory ran out. */
int print_case_digests(trendsplit_function function, FILE *out);

#endif
