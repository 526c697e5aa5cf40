/* trendsplit.h -- split an equally spaced time series into trend and cycle.
 *
 * The library exports exactly one function, trendsplit(). Its version is
 * TRENDSPLIT_VERSION_STRING below, the one place where it is written.
 *
 * The trend tau of the observations y[0..n-1] under the smoothing weight
 * lambda is the minimiser of
 *
 *     sum_t (y[t] - tau[t])^2
 *       + lambda * sum_{t=1..n-2} (tau[t+1] - 2 tau[t] + tau[t-1])^2,
 *
 * that is, the solution of (I + lambda * D'D) tau = y, where D is the
 * (n-2) x n second-difference matrix (row r holds 1, -2, 1 in columns
 * r, r+1, r+2). The cycle is y - tau. The larger lambda, the smoother the
 * trend; lambda = 1600 is the usual weight for quarterly data.
 *
 * The system matrix is symmetric and pentadiagonal. trendsplit() stores its
 * main diagonal and two upper bands in three work arrays and solves the system
 * by elimination without row exchanges, in time and memory linear in n. All
 * arithmetic is IEEE-754 binary64 in a fixed order of evaluation, with no
 * fused multiply-add: the same bits on every IEEE-754 platform; a NaN result
 * is a NaN, its sign and payload are the hardware's.
 */
#ifndef TRENDSPLIT_H
#define TRENDSPLIT_H

#include <stdint.h>

/* The version of the library and of this header. */
#define TRENDSPLIT_VERSION_MAJOR 1
#define TRENDSPLIT_VERSION_MINOR 1
#define TRENDSPLIT_VERSION_PATCH 0
#define TRENDSPLIT_VERSION_STRING "1.1.0"

/* The version that the Windows DLL's version record declares: that of its
 * one function and contract, which have not changed since 1.0.0. */
#define TRENDSPLIT_DLL_VERSION_MAJOR 1
#define TRENDSPLIT_DLL_VERSION_MINOR 0
#define TRENDSPLIT_DLL_VERSION_PATCH 0
#define TRENDSPLIT_DLL_VERSION_STRING "1.0.0"

/* Calling convention of trendsplit(): __stdcall on 32-bit Windows, the
 * convention that hosts declaring a DLL function by name expect there; the
 * platform's default convention everywhere else. */
#if defined(_WIN32) && !defined(_WIN64)
#define TRENDSPLIT_CALL __stdcall
#else
#define TRENDSPLIT_CALL
#endif

/* Marks the one exported symbol when the library itself is compiled. */
#if defined(TRENDSPLIT_BUILDING_LIBRARY) && defined(__GNUC__) && !defined(_WIN32)
#define TRENDSPLIT_EXPORT __attribute__((visibility("default")))
#else
#define TRENDSPLIT_EXPORT
#endif

/* C++ callers see that the function throws nothing. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define TRENDSPLIT_NOEXCEPT noexcept
#else
#define TRENDSPLIT_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes returned by trendsplit(). */
enum {
    TRENDSPLIT_OK = 0,         /* success */
    TRENDSPLIT_TOO_SHORT = 1,  /* count <= 5: at least 6 observations needed */
    TRENDSPLIT_NO_MEMORY = 2,  /* a work array could not be allocated */
    TRENDSPLIT_ZERO_PIVOT = 3  /* the elimination met a pivot exactly zero */
};

/* The smallest series that trendsplit() filters. */
#define TRENDSPLIT_MIN_COUNT 6u

/* The largest weight that the tool and the language front ends accept (see
 * "Weights" below); trendsplit() itself takes any weight. */
#define TRENDSPLIT_MAX_WEIGHT 1e15

/* int32_t trendsplit(const double *series, uint32_t count, double lambda,
 *                    double *output, int32_t want_trend);
 *
 * Computes the trend of series[0..count-1] under the smoothing weight lambda,
 * and writes the trend, or the cycle (series minus trend), to output.
 *
 * Arguments
 *   series      The observations, earliest first: count binary64 values.
 *               Only read. May be NULL when count <= 5.
 *   count       Number of observations n.
 *   lambda      Smoothing weight. Used as given, with no range test: zero,
 *               negative, infinite and NaN weights all run through the
 *               algorithm (see "Weights" below).
 *   output      Receives the result: count binary64 values. May be NULL when
 *               count <= 5. May be the same array as series, for the trend
 *               and for the cycle alike; the result is then computed in place
 *               and is bit for bit the one an out-of-place call gives. Other
 *               partial overlaps of series and output are not allowed.
 *   want_trend  0 asks for the cycle; any other value asks for the trend.
 *
 * Status and the contents of output on return
 *   TRENDSPLIT_OK (0)         output holds the trend, or the cycle when
 *                             want_trend is 0. NaN or infinite values that
 *                             arise from the data or the weight are part of
 *                             the result, not an error.
 *   TRENDSPLIT_TOO_SHORT (1)  count is 5 or less. Neither array is read or
 *                             written, nothing is allocated. Six is the
 *                             least: the band table needs its two first rows,
 *                             two last rows and two interior rows.
 *   TRENDSPLIT_NO_MEMORY (2)  one of the three work arrays of count doubles
 *                             could not be allocated (this includes counts
 *                             for which 8 * count bytes cannot exist).
 *                             output is untouched.
 *   TRENDSPLIT_ZERO_PIVOT (3) the elimination met a pivot that is exactly
 *                             zero (+0 or -0): the system is singular in
 *                             binary64. output holds an exact copy of series.
 *
 * Weights
 *   For lambda >= 0 every pivot is at least 1 in exact arithmetic. In
 *   binary64 a weight so large that 1 + lambda rounds to lambda (about 1e16)
 *   leaves only the singular penalty and ends with status 3; 1e15 still
 *   succeeds. Only an exactly zero pivot is detected: above about 1e15 the
 *   status can be 0 while the result has lost every digit, because the
 *   identity part of I + lambda D'D is then below the rounding of lambda D'D.
 *   Callers that take weights from users should bound them: the tool and
 *   the language front ends accept finite weights from 0 to
 *   TRENDSPLIT_MAX_WEIGHT (1e15) and refuse the others. lambda = 0 returns
 *   the series itself as the trend when the data are finite (an infinite
 *   value makes every output NaN). lambda = -1 makes the first pivot zero (status 3).
 *   Other negative weights are solved as given, with negative pivots. A NaN
 *   weight gives status 0 and NaN results.
 *
 * Accuracy
 *   Measured against a solve of the same system in quadruple precision, the
 *   largest error of the trend relative to max|y[t]| stays below about
 *   eps * (lambda + 8), eps = 2^-52: a few eps for small weights, and from
 *   lambda = 100 to 1e14 between 0.01 and 0.9 times eps * lambda, whatever
 *   n. The trend thus keeps about 16 - log10(lambda) significant digits: 13
 *   at lambda = 1600, 10 at 129600.
 *
 * Ownership and memory
 *   The caller owns series and output, each of at least count elements, for
 *   the duration of the call. The library allocates three work arrays of
 *   count doubles each (24 * count bytes) with calloc and frees them with
 *   free before it returns, whatever the status. Nothing survives a call.
 *
 * Threads
 *   The function keeps no state and takes no locks. Any number of threads may
 *   call it at once, provided no two concurrent calls write the same output
 *   array and no call's output is another concurrent call's series.
 *
 * Nothing is printed or logged; the status is the only report.
 */
TRENDSPLIT_EXPORT int32_t TRENDSPLIT_CALL trendsplit(const double *series, uint32_t count,
                                                     double lambda, double *output,
                                                     int32_t want_trend) TRENDSPLIT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* TRENDSPLIT_H */
