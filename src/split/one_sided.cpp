// The one-sided trend: the last value of the trend of every prefix of the
// series, from one forward sweep.
//
// For a prefix of m observations, rows 0 .. m-3 of its system are the first
// and interior rows that every longer series has too, so their elimination is
// shared; rows m-2 and m-1 carry the values of a series' end. The last value
// of the prefix's trend is z[m-1] (the back-substitution starts there), so
// each date needs only its two end rows eliminated from the shared state.
// Every row goes through the library's own eliminate_row with the band values
// of PenaltyRows, so each value is bit for bit the one the library gives for
// that prefix.

#include "trendsplit_companion.h"

#include <cstring>
#include <limits>

#include "core/penalty_system.hpp"
#include "core/weighted_system.hpp"

namespace {

using trendsplit_internal::EliminationState;
using trendsplit_internal::eliminate_row;
using trendsplit_internal::FactorRow;
using trendsplit_internal::PenaltyRows;

// The same bits in every value that a later pivot depends on.
bool same_state(const EliminationState& a, const EliminationState& b) {
    const double left[] = {a.beta_prev, a.gamma_prev, a.gamma_prev2, a.f_prev, a.f_prev2, a.alpha};
    const double right[] = {b.beta_prev, b.gamma_prev, b.gamma_prev2, b.f_prev, b.f_prev2, b.alpha};
    return std::memcmp(left, right, sizeof left) == 0;
}

// One pass over the dates. With kPivotsOnly, the data are not read and
// nothing is written: the pass only says whether some prefix meets a zero
// pivot. The pivots do not depend on the data, and once an interior row
// leaves the shared state as it found it, every later prefix repeats the
// pivots of the prefix just checked, so that pass ends there (for the usual weights, after a
// few hundred rows).
// With kVariances, the data are not read either, and output[t] receives
// 1 / the last pivot of the prefix that ends at t: the last diagonal
// element of the inverse of that prefix's matrix, the variance factor of
// its last trend value.
template <bool kPivotsOnly, bool kVariances = false>
std::int32_t sweep(const double* series, std::uint32_t count, const PenaltyRows& rows, double* output,
                   std::int32_t want_trend) {
    EliminationState shared;  // rows 0 .. t-2 before date t
    double previous = 0.0;    // series[t-1], read once so that output may be series
    for (std::uint32_t t = 0; t < count; ++t) {
        const double current = kPivotsOnly || kVariances ? 0.0 : series[t];
        FactorRow row{};
        if (t + 1 >= TRENDSPLIT_MIN_COUNT) {
            EliminationState end = shared;
            if (!eliminate_row(end, rows.before_last.d, rows.before_last.e, rows.before_last.f, previous, row) ||
                !eliminate_row(end, rows.last.d, rows.last.e, rows.last.f, current, row)) {
                return TRENDSPLIT_ZERO_PIVOT;
            }
            if (kVariances) {
                output[t] = 1.0 / row.pivot;
            } else if (!kPivotsOnly) {
                output[t] = want_trend != 0 ? row.z : current - row.z;
            }
        } else if (!kPivotsOnly) {
            output[t] = std::numeric_limits<double>::quiet_NaN();
        }
        // Row t-1 is a first or interior row of every prefix longer than
        // t+1; the last two rows of the whole series never are.
        if (t >= 1 && t + 2 <= count) {
            const std::uint32_t k = t - 1;
            const trendsplit_internal::BandRow& band = k == 0 ? rows.first : k == 1 ? rows.second : rows.interior;
            const EliminationState before = shared;
            if (!eliminate_row(shared, band.d, band.e, band.f, previous, row)) {
                return TRENDSPLIT_ZERO_PIVOT;
            }
            // The end rows of date t were eliminated from `before`; when the
            // row left it unchanged, every later date repeats them.
            if (kPivotsOnly && t + 1 >= TRENDSPLIT_MIN_COUNT && same_state(before, shared)) {
                return TRENDSPLIT_OK;
            }
        }
        previous = current;
    }
    return TRENDSPLIT_OK;
}

}  // namespace

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_one_sided(const double* series,
                                                                             std::uint32_t count,
                                                                             double lambda, double* output,
                                                                             std::int32_t want_trend) noexcept {
    if (count < TRENDSPLIT_MIN_COUNT) {
        return TRENDSPLIT_TOO_SHORT;
    }
    const PenaltyRows rows(lambda);
    if (output == series) {
        // In place, a zero pivot met half way would leave neither the series
        // nor a result: the pivots are checked first.
        const std::int32_t status = sweep<true>(nullptr, count, rows, nullptr, want_trend);
        if (status != TRENDSPLIT_OK) {
            return status;
        }
    }
    const std::int32_t status = sweep<false>(series, count, rows, output, want_trend);
    if (status != TRENDSPLIT_OK) {
        // As trendsplit() leaves it: an exact copy of the series.
        for (std::uint32_t t = 0; t < count; ++t) {
            output[t] = series[t];
        }
    }
    return status;
}

std::int32_t trendsplit_internal::one_sided_variances(std::uint32_t count, double lambda, double* output) noexcept {
    return sweep<false, true>(nullptr, count, PenaltyRows(lambda), output, 1);
}
