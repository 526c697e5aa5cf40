// Many series in one call: the span of each column of a table, and each
// column filtered over its span by the library's own entry point.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "trendsplit_companion.h"

namespace {

// Whether a table of rows x columns doubles can be addressed at all.
bool addressable(std::uint32_t rows, std::uint32_t columns) {
    return columns == 0 || std::size_t{rows} <= std::numeric_limits<std::size_t>::max() / sizeof(double) / columns;
}

void report(std::uint32_t* where, std::uint32_t value) {
    if (where != nullptr) {
        *where = value;
    }
}

}  // namespace

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_spans(const double* table, std::uint32_t rows,
                                                                         std::uint32_t columns, std::uint32_t* first,
                                                                         std::uint32_t* end,
                                                                         std::uint32_t* failed_column,
                                                                         std::uint32_t* failed_row) noexcept {
    if (columns == 0) {
        return TRENDSPLIT_OK;
    }
    if (!addressable(rows, columns) || first == nullptr || end == nullptr || (rows != 0 && table == nullptr)) {
        report(failed_column, 0);
        return TRENDSPLIT_BAD_ARGUMENT;
    }
    for (std::uint32_t c = 0; c < columns; ++c) {
        const double* values = table + std::size_t{c} * rows;
        std::uint32_t begin = 0, stop = rows;
        while (begin < stop && std::isnan(values[begin])) {
            ++begin;
        }
        while (stop > begin && std::isnan(values[stop - 1])) {
            --stop;
        }
        for (std::uint32_t i = begin; i < stop; ++i) {
            if (!std::isfinite(values[i])) {
                report(failed_column, c);
                report(failed_row, i);
                return TRENDSPLIT_NOT_FINITE;
            }
        }
        if (stop - begin < TRENDSPLIT_MIN_COUNT) {
            report(failed_column, c);
            return TRENDSPLIT_TOO_SHORT;
        }
        first[c] = begin;
        end[c] = stop;
    }
    return TRENDSPLIT_OK;
}

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_columns(
    const double* table, std::uint32_t rows, std::uint32_t columns, const std::uint32_t* first,
    const std::uint32_t* end, double lambda, double* output, std::int32_t want_trend, std::int32_t one_sided,
    std::uint32_t* failed) noexcept {
    if (columns == 0) {
        return TRENDSPLIT_OK;
    }
    if (!addressable(rows, columns) || first == nullptr || end == nullptr || table == nullptr || output == nullptr) {
        report(failed, 0);
        return TRENDSPLIT_BAD_ARGUMENT;
    }
    // Every span is checked before anything is written.
    for (std::uint32_t c = 0; c < columns; ++c) {
        if (first[c] > end[c] || end[c] > rows) {
            report(failed, c);
            return TRENDSPLIT_BAD_ARGUMENT;
        }
        if (end[c] - first[c] < TRENDSPLIT_MIN_COUNT) {
            report(failed, c);
            return TRENDSPLIT_TOO_SHORT;
        }
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::uint32_t c = 0; c < columns; ++c) {
        const std::size_t base = std::size_t{c} * rows;
        const std::uint32_t count = end[c] - first[c];
        const double* series = table + base + first[c];
        double* result = output + base + first[c];
        const std::int32_t status = one_sided != 0 ? trendsplit_one_sided(series, count, lambda, result, want_trend)
                                                   : trendsplit(series, count, lambda, result, want_trend);
        if (status != TRENDSPLIT_OK) {
            report(failed, c);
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
