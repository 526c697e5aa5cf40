// The one-sided trend: the last value of the trend of every prefix of the
// series, from one forward sweep.
//
// For a prefix of m observations, rows 0 .. m-3 of its system are the first
// and interior rows that every longer series has too, so their elimination is
// shared; rows m-2 and m-1 carry the values of a series' end. The last value
// of the prefix's trend is z[m-1] (the back-substitution starts there), so
// each date needs only its two end rows eliminated from the shared state.
// Every row goes through the library's own eliminate_row with band values
// formed as assemble_bands forms them, so each value is bit for bit the one
// the library gives for that prefix.

#include "trendsplit_companion.h"

#include <limits>

#include "penalty_system.hpp"

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_one_sided(const double* series,
                                                                             std::uint32_t count,
                                                                             double lambda, double* output,
                                                                             std::int32_t want_trend) noexcept {
    using namespace trendsplit_internal;

    if (count < TRENDSPLIT_MIN_COUNT) {
        return TRENDSPLIT_TOO_SHORT;
    }
    // The band values of assemble_bands: first row, second row, interior
    // rows, the row before the last and the last.
    const double first_diagonal = lambda + 1.0, first_upper1 = lambda * -2.0;
    const double second_diagonal = lambda * 5.0 + 1.0, interior_upper1 = lambda * -4.0;
    const double interior_diagonal = lambda * 6.0 + 1.0;
    const double end_diagonal = lambda * 5.0 + 1.0, end_upper1 = lambda * -2.0;
    const double last_diagonal = lambda + 1.0;

    EliminationState shared;  // rows 0 .. t-2 before date t
    double previous = 0.0;    // series[t-1], read once so that output may be series
    for (std::uint32_t t = 0; t < count; ++t) {
        const double current = series[t];
        FactorRow row{};
        if (t + 1 >= TRENDSPLIT_MIN_COUNT) {
            EliminationState end = shared;
            if (!eliminate_row(end, end_diagonal, end_upper1, 0.0, previous, row) ||
                !eliminate_row(end, last_diagonal, 0.0, 0.0, current, row)) {
                return TRENDSPLIT_ZERO_PIVOT;
            }
            output[t] = want_trend != 0 ? row.z : current - row.z;
        } else {
            output[t] = std::numeric_limits<double>::quiet_NaN();
        }
        // Row t-1 is a first or interior row of every prefix longer than
        // t+1; the last two rows of the whole series never are.
        if (t >= 1 && t + 2 <= count) {
            const std::uint32_t k = t - 1;
            const double d = k == 0 ? first_diagonal : k == 1 ? second_diagonal : interior_diagonal;
            const double e = k == 0 ? first_upper1 : interior_upper1;
            if (!eliminate_row(shared, d, e, lambda, previous, row)) {
                return TRENDSPLIT_ZERO_PIVOT;
            }
        }
        previous = current;
    }
    return TRENDSPLIT_OK;
}
