// The one rule for smoothing weights that every front end applies, the
// weight of a sampling frequency or of a cut-off period, and the gain of the
// filter.

#include <cmath>
#include <cstdint>

#include "trendsplit_companion.h"

#define TRENDSPLIT_TEXT(value) TRENDSPLIT_TEXT_OF(value)
#define TRENDSPLIT_TEXT_OF(value) #value
#define TRENDSPLIT_RANGE "the weight must be a finite number from 0 to " TRENDSPLIT_TEXT(TRENDSPLIT_MAX_WEIGHT)

extern "C" TRENDSPLIT_EXPORT const char* TRENDSPLIT_CALL trendsplit_weight_problem(double lambda) noexcept {
    if (std::isnan(lambda)) {
        return "is not a number; " TRENDSPLIT_RANGE;
    }
    if (lambda < 0.0) {
        return "is negative; " TRENDSPLIT_RANGE;
    }
    if (lambda > TRENDSPLIT_MAX_WEIGHT) {
        return "is above " TRENDSPLIT_TEXT(TRENDSPLIT_MAX_WEIGHT) ": in double precision such a weight swamps the data term, and the trend would lose "
               "every digit";
    }
    return nullptr;
}

extern "C" TRENDSPLIT_EXPORT double TRENDSPLIT_CALL trendsplit_frequency_weight(std::uint32_t per_year) noexcept {
    if (per_year < 1 || per_year > TRENDSPLIT_MAX_FREQUENCY) {
        return std::nan("");
    }
    // The quarterly weight 1600 scaled by the fourth power of the sampling rate.
    const double ratio = static_cast<double>(per_year) / 4.0;
    return 1600.0 * ((ratio * ratio) * (ratio * ratio));
}

namespace {

// 4 (1 - cos(2 pi / period))^2: how strongly D'D weighs a cycle of that
// period. The filter's gain at the period is 1 / (1 + lambda * it).
double penalty_at(double period) {
    const double pi = 3.14159265358979323846;
    const double one_minus_cosine = 1.0 - std::cos(2.0 * pi / period);
    return 4.0 * one_minus_cosine * one_minus_cosine;
}

}  // namespace

extern "C" TRENDSPLIT_EXPORT double TRENDSPLIT_CALL trendsplit_cutoff_weight(double period) noexcept {
    if (!(period >= 2.0) || std::isinf(period)) {
        return std::nan("");
    }
    return 1.0 / penalty_at(period);
}

extern "C" TRENDSPLIT_EXPORT double TRENDSPLIT_CALL trendsplit_trend_gain(double period, double lambda) noexcept {
    if (!(period >= 2.0)) {
        return std::nan("");
    }
    return std::isinf(period) ? 1.0 : 1.0 / (1.0 + lambda * penalty_at(period));
}
