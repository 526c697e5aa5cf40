// The one rule for smoothing weights that every front end applies, and the
// weight of a sampling frequency.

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
