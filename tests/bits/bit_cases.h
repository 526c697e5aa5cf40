/* A fixed set of calls whose results must be the same bits on every build of
 * the library: sizes from 0 to 500, weights from 0 to 1e16 and the special
 * ones, both flags, in place and apart. */
#ifndef TRENDSPLIT_TESTS_BIT_CASES_H
#define TRENDSPLIT_TESTS_BIT_CASES_H

#include <stdio.h>

#include "trendsplit.h"

typedef int32_t(TRENDSPLIT_CALL *trendsplit_function)(const double *, uint32_t, double, double *,
                                                       int32_t);

/* Runs every case through `function` and prints one line per case: its
 * index, size, weight bits, flag, placement, status and a 64-bit FNV-1a
 * digest of the output array (all NaNs hashed alike, since the payload of a
 * NaN is not part of the result). Returns 0, or 1 if memory ran out. */
int print_case_digests(trendsplit_function function, FILE *out);

#endif
