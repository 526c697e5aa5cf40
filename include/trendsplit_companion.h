/* trendsplit_companion.h -- what the tool and the Python package add to
 * trendsplit(): the one-sided (real-time) trend, and many series in one call.
 *
 * A companion of trendsplit.h, in its own shared library
 * (libtrendsplit_companion), which uses trendsplit() and the library's own
 * elimination step. The trend that trendsplit() computes at date t uses every
 * observation, including those after t. The one-sided trend at date t uses
 * only y[0..t]: it is the last value of the trend of that prefix under the
 * same weight,
 *
 *     one-sided trend[t] = trend of (y[0], ..., y[t]) at its last date t,
 *
 * and it equals, bit for bit, what trendsplit(series, t + 1, lambda, out, 1)
 * leaves in out[t]. The one-sided cycle is y[t] minus it. Dates t < 5 have
 * no value (a prefix needs 6 observations) and get NaN.
 *
 * All prefixes share the forward elimination of their first rows; only each
 * prefix's last two rows differ. So one sweep, with constant extra work per
 * date and no memory beyond the output, gives every value: time linear in n.
 */
#ifndef TRENDSPLIT_COMPANION_H
#define TRENDSPLIT_COMPANION_H

#include "trendsplit.h"

#ifdef __cplusplus
extern "C" {
#endif

/* int32_t trendsplit_one_sided(const double *series, uint32_t count,
 *                              double lambda, double *output,
 *                              int32_t want_trend);
 *
 * Arguments are those of trendsplit(): series of count observations, the
 * weight lambda (used as given), output of count values (it may be series
 * itself), want_trend 0 for the cycle and any other value for the trend.
 *
 * Status and the contents of output on return
 *   TRENDSPLIT_OK (0)          output[0..4] are NaN; output[t] for t >= 5 is
 *                              the one-sided trend, or y[t] minus it.
 *   TRENDSPLIT_TOO_SHORT (1)   count is 5 or less; output is untouched.
 *   TRENDSPLIT_ZERO_PIVOT (3)  the elimination of some prefix met an exactly
 *                              zero pivot, as trendsplit() would report for
 *                              that prefix; output is partly written and
 *                              holds no result.
 * Nothing is allocated, so TRENDSPLIT_NO_MEMORY does not occur.
 */
TRENDSPLIT_EXPORT int32_t TRENDSPLIT_CALL trendsplit_one_sided(const double *series, uint32_t count,
                                                               double lambda, double *output,
                                                               int32_t want_trend) TRENDSPLIT_NOEXCEPT;

/* int32_t trendsplit_columns(const double *table, uint32_t rows,
 *                            uint32_t columns, const uint32_t *first,
 *                            const uint32_t *end, double lambda,
 *                            double *output, int32_t want_trend,
 *                            int32_t one_sided, uint32_t *failed);
 *
 * Filters `columns` series in one call, so that a host pays its own call
 * overhead once: column c is table[c * rows .. c * rows + rows - 1], and is
 * filtered over its span first[c] .. end[c] - 1 with trendsplit() (or, when
 * one_sided is non-zero, trendsplit_one_sided()); output has the layout of
 * table and gets NaN outside each span. table and output may be the same
 * array. Returns TRENDSPLIT_OK, or the first status that is not, with the
 * column in *failed; the columns after it are not filtered.
 */
TRENDSPLIT_EXPORT int32_t TRENDSPLIT_CALL trendsplit_columns(const double *table, uint32_t rows, uint32_t columns,
                                                             const uint32_t *first, const uint32_t *end,
                                                             double lambda, double *output, int32_t want_trend,
                                                             int32_t one_sided, uint32_t *failed) TRENDSPLIT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* TRENDSPLIT_COMPANION_H */
