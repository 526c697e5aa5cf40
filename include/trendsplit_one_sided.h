/* trendsplit_one_sided.h -- the one-sided (real-time) trend of a series.
 *
 * A companion of trendsplit.h, in its own shared library
 * (libtrendsplit_one_sided), that the command-line tool and the Python
 * package use. The trend that trendsplit() computes at date t uses every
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
#ifndef TRENDSPLIT_ONE_SIDED_H
#define TRENDSPLIT_ONE_SIDED_H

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

#ifdef __cplusplus
}
#endif

#endif /* TRENDSPLIT_ONE_SIDED_H */
