// Many series in one call: each column of a table filtered over its span by
// the library's own entry point.

#include <cstddef>
#include <cstdint>
#include <limits>

#include "trendsplit_companion.h"

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_columns(
    const double* table, std::uint32_t rows, std::uint32_t columns, const std::uint32_t* first,
    const std::uint32_t* end, double lambda, double* output, std::int32_t want_trend, std::int32_t one_sided,
    std::uint32_t* failed) noexcept {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::uint32_t c = 0; c < columns; ++c) {
        const std::size_t base = std::size_t{c} * rows;
        const std::uint32_t count = end[c] - first[c];
        const double* series = table + base + first[c];
        double* result = output + base + first[c];
        const std::int32_t status = one_sided != 0 ? trendsplit_one_sided(series, count, lambda, result, want_trend)
                                                   : trendsplit(series, count, lambda, result, want_trend);
        if (status != TRENDSPLIT_OK) {
            *failed = c;
            return status;
        }
        for (std::uint32_t i = 0; i < first[c]; ++i) {
            output[base + i] = nan;
        }
        for (std::uint32_t i = end[c]; i < rows; ++i) {
            output[base + i] = nan;
        }
    }
    return TRENDSPLIT_OK;
}
