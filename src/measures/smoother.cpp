// How sure the trend is, and which weight the data choose: the diagonal of
// the smoother, its measures of fit, pointwise bands and the search for the
// weight, all from the one banded factor of (W + lambda D'D): the diagonal
// of its inverse from the last row up beside the back-substitution
// (InverseBand), ln det A as the sum of the logarithms of the pivots.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

#include "core/penalty_system.hpp"
#include "core/portable_math.hpp"
#include "trendsplit_companion.h"
#include "core/weighted_system.hpp"

namespace {

using namespace trendsplit_internal;

void report(std::uint32_t* failed, std::uint32_t where) {
    if (failed != nullptr) {
        *failed = where;
    }
}

// ln of a product of positive numbers, kept as a mantissa and an exponent
// of two: the factors are multiplied in, and every eighth the mantissa is
// brought back into [1/2, 1) (exactly), so that it neither overflows nor
// underflows for factors from 1e-30 to 1e30, and its roundings are those of
// the plain product.
struct LogProduct {
    double mantissa = 1.0;
    long exponent = 0;
    unsigned factors = 0;
    void times(double x) {
        mantissa *= x;
        if (++factors % 8 == 0) {
            normalise();
        }
    }
    void normalise() {
        int e = 0;
        mantissa = std::frexp(mantissa, &e);
        exponent += e;
    }
    double log() {
        normalise();
        const double e = static_cast<double>(exponent);
        return (portable_log(mantissa) + e * kLn2High) + e * kLn2Low;
    }
};

// The trend of (W + lambda D'D) tau = W y (trendsplit_weighted()'s bits)
// into `trend` (may be NULL), the diagonal of the inverse of W + lambda D'D
// into `variance` (may be NULL), and the measures (TRENDSPLIT_MEASURES
// doubles): one forward pass that assembles and eliminates each row, and
// one backward pass that substitutes, extends the inverse's band and sums
// the cycle's and the curvature's squares. memory holds 4 * count doubles.
// The arguments are checked.
std::int32_t smooth(const double* series, const double* weights, std::uint32_t count, double lambda, double* trend,
                    double* variance, double* measures, double* memory, std::uint32_t* failed) {
    double* const betas = memory;
    double* const gammas = memory + count;
    double* const zs = memory + 2 * std::size_t{count};
    double* const pivots = memory + 3 * std::size_t{count};
    const double scale = date_weight_scale(weights, count);
    const auto weight = [&](std::uint32_t i) { return date_weight(series, weights, i); };
    // Each row as weighted_system() assembles it, the same bits.
    const PenaltyRows rows(lambda * scale);
    EliminationState state;
    LogProduct determinant;
    std::uint32_t observed = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const BandRow& band = rows.row(i, count);
        const double w = weight(i) * scale;
        observed += w > 0.0 ? 1 : 0;
        FactorRow row;
        if (!eliminate_row(state, band.penalty + w, band.e, band.f, w == 0.0 ? 0.0 : w * series[i], row)) {
            report(failed, 0);
            return TRENDSPLIT_ZERO_PIVOT;
        }
        betas[i] = row.beta;
        gammas[i] = row.gamma;
        zs[i] = row.z;
        pivots[i] = row.pivot;
        determinant.times(row.pivot);
    }
    // The scaled system is scale * A: its inverse is A^-1 / scale.
    double x_next = 0.0, x_next2 = 0.0;
    InverseBand inverse;
    double trace = 0.0;
    FourSums squares, penalty;
    for (std::uint32_t i = count; i-- > 0;) {
        // Date i of the series is read before anything is written there: a
        // result may be the series itself.
        const double w = weight(i), y = series[i];
        const double beta = betas[i], gamma = gammas[i];
        double x;
        substituted(x, zs[i], beta, x_next, gamma, x_next2);
        if (trend != nullptr) {
            trend[i] = x;
        }
        if (w > 0.0) {
            const double residual = y - x;
            squares.add(i, w * (residual * residual));
        }
        if (i + 2 < count) {
            const double curvature = (x_next2 - 2.0 * x_next) + x;
            penalty.add(i, curvature * curvature);
        }
        x_next2 = x_next;
        x_next = x;
        const double own = inverse.step(beta, gamma, pivots[i]);
        if (variance != nullptr) {
            variance[i] = own * scale;
        }
        trace += w * (own * scale);
    }
    const double m = observed, n = count;
    const double rss = squares.total();
    const double sigma2 = (rss + lambda * penalty.total()) / (m - 2.0);
    const double log_det = determinant.log() - n * (std::ilogb(scale) * kLn2High + std::ilogb(scale) * kLn2Low);
    measures[TRENDSPLIT_MEASURE_OBSERVED] = m;
    measures[TRENDSPLIT_MEASURE_RSS] = rss;
    measures[TRENDSPLIT_MEASURE_TRACE] = trace;
    measures[TRENDSPLIT_MEASURE_LOG_DET] = log_det;
    measures[TRENDSPLIT_MEASURE_SCALE] = sigma2;
    measures[TRENDSPLIT_MEASURE_GCV] = m * rss / ((m - trace) * (m - trace));
    // A series on a straight line is fitted exactly at every weight: its
    // likelihood has no bound, and -infinity says so.
    measures[TRENDSPLIT_MEASURE_REML] =
        !(lambda > 0.0)  ? std::numeric_limits<double>::quiet_NaN()
        : sigma2 == 0.0 ? -std::numeric_limits<double>::infinity()
                        : ((m - 2.0) * portable_log(sigma2) + log_det) - (n - 2.0) * portable_log(lambda);
    return TRENDSPLIT_OK;
}

// The checks every entry shares: the arguments, then the dates' weights
// (0 at a NaN with TRENDSPLIT_GAPS; a NaN is refused without it).
std::int32_t checked(const double* series, const double* weights, std::uint32_t count, double lambda,
                     std::uint32_t options, std::uint32_t* failed) {
    report(failed, 0);
    if (count < TRENDSPLIT_MIN_COUNT) {
        report(failed, count);
        return TRENDSPLIT_TOO_SHORT;
    }
    if (series == nullptr || (options & ~std::uint32_t{TRENDSPLIT_GAPS | TRENDSPLIT_ONE_SIDED}) != 0 ||
        !(lambda >= 0.0) || lambda > TRENDSPLIT_MAX_WEIGHT) {
        return TRENDSPLIT_BAD_ARGUMENT;
    }
    if (weights == nullptr && (options & TRENDSPLIT_GAPS) == 0) {
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!std::isfinite(series[i])) {
                report(failed, i);
                return TRENDSPLIT_NOT_FINITE;
            }
        }
    }
    const std::int32_t status = check_date_weights(series, weights, count, lambda, failed);
    if (status != TRENDSPLIT_OK || (options & TRENDSPLIT_ONE_SIDED) == 0) {
        return status;
    }
    // The one-sided trend is not computed through missing dates.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (date_weight(series, weights, i) != 1.0) {
            report(failed, i);
            return weights != nullptr ? TRENDSPLIT_BAD_ARGUMENT : TRENDSPLIT_GAPS_ONE_SIDED;
        }
    }
    return TRENDSPLIT_OK;
}

// Memory lent, or obtained for the call.
struct Memory {
    double* data;
    bool owned;
    Memory(double* lent, std::uint64_t lent_size, std::size_t needed)
        : data(lent != nullptr && lent_size >= needed ? lent
                                                      : static_cast<double*>(std::malloc(needed * sizeof(double)))),
          owned(data != lent) {}
    ~Memory() {
        if (owned) {
            std::free(data);
        }
    }
};

// The two-sided trend and measures, or with TRENDSPLIT_ONE_SIDED the
// one-sided trend and each prefix's variance factor beside the two-sided
// measures. memory holds 4 * count doubles.
std::int32_t smoother(const double* series, const double* weights, std::uint32_t count, double lambda,
                      std::uint32_t options, double* trend, double* variance, double* measures, double* memory,
                      std::uint32_t* failed) {
    const bool one_sided = (options & TRENDSPLIT_ONE_SIDED) != 0;
    std::int32_t status = smooth(series, weights, count, lambda, one_sided ? nullptr : trend,
                                 one_sided ? nullptr : variance, measures, memory, failed);
    // The trend (which may be written over the series) before the variance
    // factors, which do not read it (and may be written over it too).
    if (status == TRENDSPLIT_OK && one_sided && trend != nullptr) {
        status = trendsplit_one_sided(series, count, lambda, trend, 1);
    }
    if (status == TRENDSPLIT_OK && one_sided && variance != nullptr) {
        status = one_sided_variances(count, lambda, variance);
    }
    return status;
}

// sigma of the two-sided fit, from its sigma^2; where that overflows while
// the data do not (values beyond about 1e154), from the fit of the series
// times the power of two that brings its largest value into [1, 2), whose
// sums cannot overflow, scaled back. memory holds 4 * count doubles.
double fit_sigma(const double* series, const double* weights, std::uint32_t count, double lambda, double sigma2,
                 double* memory) {
    const double sigma = std::sqrt(sigma2);
    if (!(sigma2 > std::numeric_limits<double>::max())) {
        return sigma;
    }
    double largest = 0.0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const double size = std::fabs(series[i]);
        largest = size > largest && size <= std::numeric_limits<double>::max() ? size : largest;
    }
    const int exponent = std::ilogb(largest);
    const std::unique_ptr<double[]> scaled(new (std::nothrow) double[count]);
    if (!scaled) {
        return sigma;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        scaled[i] = std::ldexp(series[i], -exponent);
    }
    double measures[TRENDSPLIT_MEASURES];
    if (smooth(scaled.get(), weights, count, lambda, nullptr, nullptr, measures, memory, nullptr) != TRENDSPLIT_OK) {
        return sigma;
    }
    return std::ldexp(std::sqrt(measures[TRENDSPLIT_MEASURE_SCALE]), exponent);
}

}  // namespace

extern "C" TRENDSPLIT_EXPORT std::uint64_t TRENDSPLIT_CALL trendsplit_smoother_workspace_size(
    std::uint32_t count) noexcept {
    return count < TRENDSPLIT_MIN_COUNT ? 0 : 4 * std::uint64_t{count};
}

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_smoother(
    const double* series, const double* weights, std::uint32_t count, double lambda, std::uint32_t options,
    double* trend, double* variance, double* measures, double* workspace, std::uint64_t workspace_size,
    std::uint32_t* failed) noexcept {
    const std::int32_t status = checked(series, weights, count, lambda, options, failed);
    if (status != TRENDSPLIT_OK) {
        return status;
    }
    const Memory memory(workspace, workspace_size, 4 * std::size_t{count});
    if (memory.data == nullptr) {
        return TRENDSPLIT_NO_MEMORY;
    }
    double kept[TRENDSPLIT_MEASURES];
    return smoother(series, weights, count, lambda, options, trend, variance, measures != nullptr ? measures : kept,
                    memory.data, failed);
}

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_bands(
    const double* series, const double* weights, std::uint32_t count, double lambda, std::uint32_t options,
    double level, double* lower, double* upper, double* workspace, std::uint64_t workspace_size,
    std::uint32_t* failed) noexcept {
    std::int32_t status = checked(series, weights, count, lambda, options, failed);
    if (status != TRENDSPLIT_OK) {
        return status;
    }
    if (!(level > 0.0 && level <= TRENDSPLIT_MAX_LEVEL)) {
        return TRENDSPLIT_BAD_LEVEL;
    }
    if (lower == nullptr || upper == nullptr || lower == upper) {
        return TRENDSPLIT_BAD_ARGUMENT;
    }
    const Memory memory(workspace, workspace_size, 4 * std::size_t{count});
    if (memory.data == nullptr) {
        return TRENDSPLIT_NO_MEMORY;
    }
    // The trend into lower and its variance factor into upper, then each
    // date's half-width, z sigma sqrt(factor), taken off and added.
    double measures[TRENDSPLIT_MEASURES];
    status = smoother(series, weights, count, lambda, options, lower, upper, measures, memory.data, failed);
    if (status != TRENDSPLIT_OK) {
        return status;
    }
    // The half-width z sigma sqrt(v[i]) as (z sigma) times sqrt(v[i]): a
    // table's columns of one length share the roots (trendsplit_split_bands).
    const double spread = normal_tail_quantile(0.5 - 0.5 * level) *
                          fit_sigma(series, weights, count, lambda, measures[TRENDSPLIT_MEASURE_SCALE], memory.data);
    for (std::uint32_t i = 0; i < count; ++i) {
        const double half = spread * std::sqrt(upper[i]);
        const double trend = lower[i];
        lower[i] = trend - half;
        upper[i] = trend + half;
    }
    return TRENDSPLIT_OK;
}
