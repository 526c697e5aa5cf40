// The system of a series whose dates weigh their observations, (W + lambda
// D'D) tau = W y, W = diag(w): the weights' rules and the bands. The solve
// with a weight per date (gaps.cpp) and the smoother's measures
// (smoother.cpp) both assemble it here.
#ifndef TRENDSPLIT_WEIGHTED_SYSTEM_HPP
#define TRENDSPLIT_WEIGHTED_SYSTEM_HPP

#include <cmath>
#include <cstdint>

#include "core/penalty_system.hpp"

namespace trendsplit_internal {

// A date's weight: the caller's, or 0 for a missing value and 1 otherwise.
inline double date_weight(const double* series, const double* weights, std::uint32_t i) {
    return weights != nullptr ? weights[i] : std::isnan(series[i]) ? 0.0 : 1.0;
}

// Every weight finite and 0 or more, every value of positive weight finite,
// enough of them, a trend for every date, and, with the caller's weights,
// digits left: the status of trendsplit_weighted(), with *failed (may be
// NULL) the date concerned.
std::int32_t check_date_weights(const double* series, const double* weights, std::uint32_t count, double lambda,
                                std::uint32_t* failed);

// The power of two that brings the largest finite weight into [1, 2): the
// system scaled by it has the same solution and, barring overflow and
// underflow, the same bits, while W y can no longer overflow where y itself
// does not. 1 without the caller's weights, or with none finite above 0.
double date_weight_scale(const double* weights, std::uint32_t count);

// The bands of (W + lambda D'D) for count dates, weight(i) each date's w,
// and W y, value(i) each date's y (a date of weight 0 contributing nothing,
// whatever it holds), as the right-hand side.
template <class Weight, class Value>
inline void weighted_system(std::uint32_t count, double lambda, Weight weight, Value value, const PenaltyBands& bands,
                            double* rhs) {
    const PenaltyRows rows(lambda);
    for (std::uint32_t i = 0; i < count; ++i) {
        const BandRow& row = rows.row(i, count);
        const double w = weight(i);
        bands.diagonal[i] = row.penalty + w;
        bands.upper1[i] = row.e;
        bands.upper2[i] = row.f;
        rhs[i] = w == 0.0 ? 0.0 : w * value(i);
    }
}

// The band of A^-1, from the last row up, where the elimination left
// A = U' P U (U unit upper triangular with the bands beta and gamma, P the
// pivots). For j >= i,
//     (A^-1)[i][j] = [i == j] / p[i] - beta[i] (A^-1)[i+1][j] - gamma[i] (A^-1)[i+2][j],
// so the entries within the band of row i follow from those of the two rows
// below it. step() takes row i's beta, gamma and pivot, rows from the last
// up, and returns (A^-1)[i][i]: the one place where this grouping stands.
struct InverseBand {
    double below = 0.0, below_next = 0.0, below2 = 0.0;  // A^-1 at [i+1][i+1], [i+1][i+2], [i+2][i+2]
    double step(double beta, double gamma, double pivot) noexcept {
        const double next = -beta * below - gamma * below_next;    // [i][i+1]
        const double next2 = -beta * below_next - gamma * below2;  // [i][i+2]
        const double own = (1.0 / pivot - beta * next) - gamma * next2;
        below2 = below;
        below_next = next;
        below = own;
        return own;
    }
};

// For each date t >= TRENDSPLIT_MIN_COUNT - 1 of a series of count dates,
// every weight 1, the last diagonal element of the inverse of the matrix of
// the prefix that ends at t (1 / that prefix's last pivot); NaN before.
// TRENDSPLIT_OK, or TRENDSPLIT_ZERO_PIVOT at a prefix's zero pivot.
std::int32_t one_sided_variances(std::uint32_t count, double lambda, double* output) noexcept;

}  // namespace trendsplit_internal

#endif
