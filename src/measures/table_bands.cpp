// The bands of a table's trends: each column's trend from the table split
// (in the lanes where columns share a length), and each length's diagonal
// of (I + lambda D'D)^-1 and its roots once, since they depend on the weight
// and the length alone; each column then adds only its sums of squares. Every bit
// is trendsplit_bands()'s for the column's span: the same trend, the same
// recurrence for the diagonal, the sums in the same order. Columns with
// missing dates, and one-sided trends, are trendsplit_bands()'s own calls.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include "core/penalty_system.hpp"
#include "core/portable_math.hpp"
#include "trendsplit_companion.h"
#include "core/weighted_system.hpp"

namespace {

using namespace trendsplit_internal;

// The square roots of the diagonal of (I + lambda D'D)^-1 for `count` dates
// into `roots`, the diagonal as the smoother forms it (its pivots and bands
// do not depend on the data). scratch holds 3 * count doubles. False at a
// zero pivot.
bool diagonal_roots(std::uint32_t count, double lambda, double* roots, double* scratch) {
    double* const betas = scratch;
    double* const gammas = scratch + count;
    double* const pivots = scratch + 2 * std::size_t{count};
    const PenaltyRows rows(lambda);
    EliminationState state;
    for (std::uint32_t i = 0; i < count; ++i) {
        const BandRow& band = rows.row(i, count);
        FactorRow row;
        if (!eliminate_row(state, band.penalty + 1.0, band.e, band.f, 0.0, row)) {
            return false;
        }
        betas[i] = row.beta;
        gammas[i] = row.gamma;
        pivots[i] = row.pivot;
    }
    InverseBand inverse;
    for (std::uint32_t i = count; i-- > 0;) {
        roots[i] = std::sqrt(inverse.step(betas[i], gammas[i], pivots[i]) * 1.0);
    }
    return true;
}

// sigma^2 of a span of y with its trend, both times `factor` (a power of
// two; 1 for the smoother's own bits): the smoother's sums (FourSums, from
// the last date back), with the four parts kept in registers: the dates
// above the last multiple of four first, then four at a time, each part
// receiving its terms in the same order.
double scale_of(const double* y, const double* trend, std::uint32_t count, double lambda, double factor) {
    FourSums squares, penalty;
    const auto add = [&](std::uint32_t i, double& square, double& curve) {
        const double residual = (y[i] - trend[i]) * factor;
        square += 1.0 * (residual * residual);
        if (i + 2 < count) {
            const double curvature = ((trend[i + 2] - 2.0 * trend[i + 1]) + trend[i]) * factor;
            curve += curvature * curvature;
        }
    };
    std::uint32_t i = count;
    while (i % 4 != 0) {
        --i;
        add(i, squares.part[i & 3], penalty.part[i & 3]);
    }
    double s0 = squares.part[0], s1 = squares.part[1], s2 = squares.part[2], s3 = squares.part[3];
    double p0 = penalty.part[0], p1 = penalty.part[1], p2 = penalty.part[2], p3 = penalty.part[3];
    while (i >= 4) {
        i -= 4;
        add(i + 3, s3, p3);
        add(i + 2, s2, p2);
        add(i + 1, s1, p1);
        add(i, s0, p0);
    }
    squares.part[0] = s0, squares.part[1] = s1, squares.part[2] = s2, squares.part[3] = s3;
    penalty.part[0] = p0, penalty.part[1] = p1, penalty.part[2] = p2, penalty.part[3] = p3;
    return (squares.total() + lambda * penalty.total()) / (static_cast<double>(count) - 2.0);
}

// sigma of a span of y with its trend: from sigma^2 as the smoother sums it;
// where that overflows (values beyond about 1e154), from the sums of the
// residuals and curvatures scaled by the power of two that brings the
// largest value into [1, 2), scaled back.
double sigma_of(const double* y, const double* trend, std::uint32_t count, double lambda) {
    const double sigma2 = scale_of(y, trend, count, lambda, 1.0);
    if (!(sigma2 > std::numeric_limits<double>::max())) {
        return std::sqrt(sigma2);
    }
    double largest = 0.0;
    for (std::uint32_t i = 0; i < count; ++i) {
        largest = std::fabs(y[i]) > largest ? std::fabs(y[i]) : largest;
    }
    const int exponent = std::ilogb(largest);
    return std::ldexp(std::sqrt(scale_of(y, trend, count, lambda, std::ldexp(1.0, -exponent))), exponent);
}

bool has_gap(const double* values, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if (std::isnan(values[i])) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" TRENDSPLIT_EXPORT std::uint64_t TRENDSPLIT_CALL trendsplit_split_bands_workspace_size(
    std::uint32_t rows, std::uint32_t columns, std::uint32_t options) noexcept {
    // The split's own, and the diagonal with its factor.
    return columns == 0 ? 0 : trendsplit_split_workspace_size(rows, columns, options) + 4 * std::uint64_t{rows};
}

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_split_bands(
    const double* table, std::uint32_t rows, std::uint32_t columns, double lambda, std::uint32_t options,
    double level, double* lower, double* upper, std::uint32_t* first, std::uint32_t* end, std::uint32_t* failed,
    double* workspace, std::uint64_t workspace_size) noexcept {
    if (failed != nullptr) {
        failed[0] = failed[1] = 0;
    }
    if (columns == 0) {
        return TRENDSPLIT_OK;
    }
    if ((options & ~std::uint32_t{TRENDSPLIT_ONE_SIDED | TRENDSPLIT_GAPS}) != 0 || !(lambda >= 0.0) ||
        lambda > TRENDSPLIT_MAX_WEIGHT || lower == nullptr || upper == nullptr || lower == upper ||
        lower == table || upper == table) {
        return TRENDSPLIT_BAD_ARGUMENT;
    }
    // Every column checked before anything is written, then the level.
    std::int32_t status =
        trendsplit_split(table, rows, columns, lambda, options, nullptr, nullptr, first, end, failed, nullptr, 0);
    if (status != TRENDSPLIT_OK) {
        return status;
    }
    if (!(level > 0.0 && level <= TRENDSPLIT_MAX_LEVEL)) {
        return TRENDSPLIT_BAD_LEVEL;
    }
    // The memory lent, or obtained once: the split's, then the diagonal's.
    const std::uint64_t needed = trendsplit_split_bands_workspace_size(rows, columns, options);
    const std::uint64_t split_part = needed - 4 * std::uint64_t{rows};
    std::unique_ptr<double[]> obtained;
    if (workspace == nullptr || workspace_size < needed) {
        obtained.reset(new (std::nothrow) double[static_cast<std::size_t>(needed)]);
        if (!obtained) {
            return TRENDSPLIT_NO_MEMORY;
        }
        workspace = obtained.get();
    }
    const bool one_sided = (options & TRENDSPLIT_ONE_SIDED) != 0;
    if (!one_sided) {
        status = trendsplit_split(table, rows, columns, lambda, options, lower, nullptr, first, end, failed,
                                  workspace, split_part);
        if (status != TRENDSPLIT_OK) {
            return status;
        }
    }
    double* const roots = workspace + split_part;
    std::uint32_t roots_of = 0;  // the length whose roots are kept, 0 for none
    const double z = normal_tail_quantile(0.5 - 0.5 * level);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::uint32_t c = 0; c < columns; ++c) {
        const std::size_t base = std::size_t{c} * rows;
        const std::uint32_t count = end[c] - first[c];
        const double* const y = table + base + first[c];
        double* const low = lower + base;
        double* const high = upper + base;
        // No band outside the span (nor, until its call writes them, for a
        // one-sided column, whose lower edge holds no trend).
        const std::uint32_t blank = one_sided ? rows : first[c];
        std::fill(low, low + blank, nan);
        std::fill(high, high + blank, nan);
        std::fill(low + end[c], low + rows, nan);
        std::fill(high + end[c], high + rows, nan);
        if (one_sided || has_gap(y, count)) {
            std::uint32_t where = 0;
            status = trendsplit_bands(y, nullptr, count, lambda, options, level, low + first[c], high + first[c],
                                      nullptr, 0, &where);
        } else if (roots_of != count && !diagonal_roots(count, lambda, roots, roots + rows)) {
            status = TRENDSPLIT_ZERO_PIVOT;
        } else {
            roots_of = count;
            double* const trend = low + first[c];
            const double spread = z * sigma_of(y, trend, count, lambda);
            for (std::uint32_t i = 0; i < count; ++i) {
                const double half = spread * roots[i];
                const double t = trend[i];
                trend[i] = t - half;
                high[first[c] + i] = t + half;
            }
        }
        if (status != TRENDSPLIT_OK) {
            if (failed != nullptr) {
                failed[0] = c;
            }
            return status;
        }
    }
    return TRENDSPLIT_OK;
}
