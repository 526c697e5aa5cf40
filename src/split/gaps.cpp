// The trend through missing dates: each date weighs its observation by w
// (1 observed, 0 missing), and the trend solves (W + lambda D'D) tau = W y,
// W = diag(w). The system is pentadiagonal as before; its diagonal holds
// lambda (D'D)[i][i] + w[i] where the plain one holds it + 1, so that every
// weight 1 gives trendsplit()'s bits. At a date of weight 0 the trend is the
// penalty's own interpolation between its neighbours.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "split/columns.hpp"
#include "core/penalty_system.hpp"
#include "core/weighted_system.hpp"
#include "trendsplit_companion.h"

namespace {

using trendsplit_internal::check_date_weights;
using trendsplit_internal::date_weight;
using trendsplit_internal::date_weight_scale;
using trendsplit_internal::weighted_system;

void report_date(std::uint32_t* failed, std::uint32_t where) {
    if (failed != nullptr) {
        *failed = where;
    }
}

}  // namespace

std::int32_t trendsplit_internal::check_date_weights(const double* series, const double* weights,
                                                    std::uint32_t count, double lambda, std::uint32_t* failed) {
    std::uint32_t observed = 0, first_gap = count, lightest = count;
    double least = std::numeric_limits<double>::infinity();  // the lightest positive weight
    for (std::uint32_t i = 0; i < count; ++i) {
        const double w = date_weight(series, weights, i);
        if (!(w >= 0.0) || std::isinf(w)) {
            report_date(failed, i);
            return TRENDSPLIT_BAD_ARGUMENT;
        }
        if (w > 0.0 && !std::isfinite(series[i])) {
            report_date(failed, i);
            return TRENDSPLIT_NOT_FINITE;
        }
        observed += w > 0.0 ? 1 : 0;
        first_gap = w == 0.0 && first_gap == count ? i : first_gap;
        lightest = w > 0.0 && w < least ? i : lightest;
        least = w > 0.0 && w < least ? w : least;
    }
    if (observed < TRENDSPLIT_MIN_COUNT) {
        report_date(failed, observed);
        return TRENDSPLIT_TOO_SHORT;
    }
    // Without the penalty nothing ties a date of weight 0 to its neighbours.
    if (lambda == 0.0 && first_gap < count) {
        report_date(failed, first_gap);
        return TRENDSPLIT_UNDETERMINED;
    }
    // Every weight equal to w is the plain system with lambda / w: a weight
    // below 1 makes lambda outweigh the data more, and past the limit of
    // lambda itself the trend has no digits left. (Weights of 1 or more
    // leave lambda as the caller gave it: trendsplit()'s own system.)
    if (weights != nullptr && least < 1.0 && lambda / least > TRENDSPLIT_MAX_WEIGHT) {
        report_date(failed, lightest);
        return TRENDSPLIT_BAD_WEIGHT;
    }
    return TRENDSPLIT_OK;
}

double trendsplit_internal::date_weight_scale(const double* weights, std::uint32_t count) {
    if (weights == nullptr) {
        return 1.0;  // weights of 0 and 1
    }
    double heaviest = 0.0;
    for (std::uint32_t i = 0; i < count; ++i) {
        heaviest = weights[i] > heaviest && weights[i] <= std::numeric_limits<double>::max() ? weights[i] : heaviest;
    }
    return heaviest > 0.0 ? std::ldexp(1.0, -std::ilogb(heaviest)) : 1.0;
}

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_weighted(
    const double* series, const double* weights, std::uint32_t count, double lambda, double* output,
    std::int32_t want_trend, double* workspace, std::uint32_t* failed) noexcept {
    using namespace trendsplit_internal;
    if (count < TRENDSPLIT_MIN_COUNT) {
        report_date(failed, 0);
        return TRENDSPLIT_TOO_SHORT;
    }
    if (series == nullptr || output == nullptr || (output == series && want_trend == 0)) {
        report_date(failed, 0);
        return TRENDSPLIT_BAD_ARGUMENT;
    }
    const std::int32_t checked = check_date_weights(series, weights, count, lambda, failed);
    if (checked != TRENDSPLIT_OK) {
        return checked;
    }
    double* const memory =
        workspace != nullptr ? workspace : static_cast<double*>(std::calloc(std::size_t{3} * count, sizeof(double)));
    if (memory == nullptr) {
        return TRENDSPLIT_NO_MEMORY;
    }
    const PenaltyBands bands = {memory, memory + count, memory + 2 * std::size_t{count}};
    const double scale = date_weight_scale(weights, count);
    weighted_system(
        count, lambda * scale, [&](std::uint32_t i) { return date_weight(series, weights, i) * scale; },
        [&](std::uint32_t i) { return series[i]; }, bands, output);
    std::int32_t status = TRENDSPLIT_OK;
    if (eliminate_forward(count, bands, output)) {
        // The cycle is y minus the trend: missing where y is.
        substitute_backward(count, bands, series, output, want_trend);
    } else {
        // As trendsplit() leaves its output at a zero pivot: a copy of the series.
        for (std::uint32_t i = 0; i < count; ++i) {
            output[i] = series[i];
        }
        report_date(failed, 0);
        status = TRENDSPLIT_ZERO_PIVOT;
    }
    if (workspace == nullptr) {
        std::free(memory);
    }
    return status;
}

bool trendsplit_internal::gaps_make_singular(const double* values, std::size_t step, std::uint32_t count,
                                             double lambda, double* scratch) noexcept {
    const PenaltyBands bands = {scratch, scratch + count, scratch + 2 * std::size_t{count}};
    double* const rhs = scratch + 3 * std::size_t{count};
    const auto value = [&](std::uint32_t i) { return values[i * step]; };
    weighted_system(
        count, lambda, [&](std::uint32_t i) { return std::isnan(value(i)) ? 0.0 : 1.0; }, value, bands, rhs);
    return !eliminate_forward(count, bands, rhs);
}
