// Many series in one call: the span of each column of a table, and each
// column filtered over its span by the library's own entry point.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "huge_pages.hpp"
#include "lanes.hpp"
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

// NaN in the rows of a column outside its span.
void fill_outside_span(double* column, std::uint32_t rows, std::uint32_t first, std::uint32_t end) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::uint32_t i = 0; i < first; ++i) {
        column[i] = nan;
    }
    for (std::uint32_t i = end; i < rows; ++i) {
        column[i] = nan;
    }
}

// A block from malloc, freed when it goes.
class Block {
public:
    explicit Block(std::size_t bytes) : data_(bytes != 0 ? std::malloc(bytes) : nullptr) {}
    ~Block() { std::free(data_); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    void* data() const { return data_; }

private:
    void* data_;
};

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

namespace {

// One library call per column, in column order: the scalar way, the
// one-sided pass, and the way when lanes do not pay. Two-sided calls share
// one workspace for the longest span when it can be had, and each obtain
// their own otherwise.
std::int32_t filter_one_by_one(const double* table, std::uint32_t rows, std::uint32_t columns,
                               const std::uint32_t* first, const std::uint32_t* end, double lambda, double* output,
                               std::int32_t want_trend, std::int32_t one_sided, std::uint32_t* failed) {
    std::uint32_t longest = 0;
    for (std::uint32_t c = 0; c < columns; ++c) {
        longest = std::max(longest, end[c] - first[c]);
    }
    const std::size_t workspace_bytes = one_sided != 0 ? 0 : trendsplit_workspace_size(longest) * sizeof(double);
    const Block workspace_block(workspace_bytes);
    auto* const workspace = static_cast<double*>(workspace_block.data());
    trendsplit_internal::advise_huge_pages(workspace, workspace_bytes);
    for (std::uint32_t c = 0; c < columns; ++c) {
        const std::size_t base = std::size_t{c} * rows;
        const std::uint32_t count = end[c] - first[c];
        const double* series = table + base + first[c];
        double* result = output + base + first[c];
        const std::int32_t status =
            one_sided != 0          ? trendsplit_one_sided(series, count, lambda, result, want_trend)
            : workspace != nullptr ? trendsplit_in_workspace(series, count, lambda, result, want_trend, workspace)
                                   : trendsplit(series, count, lambda, result, want_trend);
        if (status != TRENDSPLIT_OK) {
            report(failed, c);
            return status;
        }
        fill_outside_span(output + base, rows, first[c], end[c]);
    }
    return TRENDSPLIT_OK;
}

// The columns of each length in lanes, with one factor per length. All
// memory is obtained before anything is written. False, with nothing
// written, when no length has a lane's worth of columns or the memory
// cannot be had.
bool filter_in_lanes(const double* table, std::uint32_t rows, std::uint32_t columns, const std::uint32_t* first,
                     const std::uint32_t* end, double lambda, double* output, std::int32_t want_trend,
                     std::int32_t* status, std::uint32_t* failed) {
    using namespace trendsplit_internal;
    const Kernel& kernel = selected_kernel();
    const auto lanes = static_cast<std::uint32_t>(kernel.lanes);
    const auto length = [&](std::uint32_t c) { return end[c] - first[c]; };

    // The columns by length, in column order within a length.
    const Block order_block(std::size_t{columns} * sizeof(std::uint32_t));
    auto* const order = static_cast<std::uint32_t*>(order_block.data());
    if (order == nullptr) {
        return false;
    }
    std::uint32_t longest = 0;
    for (std::uint32_t c = 0; c < columns; ++c) {
        order[c] = c;
        longest = std::max(longest, length(c));
    }
    std::sort(order, order + columns, [&](std::uint32_t a, std::uint32_t b) {
        return length(a) != length(b) ? length(a) < length(b) : a < b;
    });
    bool lanes_pay = false;
    for (std::uint32_t k = 0; k + lanes <= columns && !lanes_pay; ++k) {
        lanes_pay = length(order[k]) == length(order[k + lanes - 1]);
    }
    if (!lanes_pay) {
        return false;
    }

    // A factor and the lanes' scratch for the longest span, and whether each
    // length is regular.
    const std::size_t doubles = std::size_t{longest} * (5 + lanes);
    const Block values_block(doubles * sizeof(double) + (std::size_t{longest} + 1) * sizeof(bool));
    auto* const values = static_cast<double*>(values_block.data());
    if (values == nullptr) {
        return false;
    }
    advise_huge_pages(values, doubles * sizeof(double));
    double* const z = values + std::size_t{5} * longest;
    bool* const regular = reinterpret_cast<bool*>(values + doubles);

    // The first column whose length meets a zero pivot ends the call: the
    // columns before it are filtered, those after it are not touched.
    regular_lengths(lambda, longest, regular);
    std::uint32_t stop = columns;
    for (std::uint32_t c = 0; c < columns && stop == columns; ++c) {
        stop = regular[length(c)] ? columns : c;
    }
    const double* in[64];
    double* out[64];
    for (std::uint32_t k = 0; k < columns;) {
        const std::uint32_t count = length(order[k]);
        const Factor factor{count, values, values + longest, values + 2 * std::size_t{longest},
                            values + 3 * std::size_t{longest}, values + 4 * std::size_t{longest}};
        bool factored = false;
        // The columns of this length before `stop`, a lane's worth at a time.
        while (k < columns && length(order[k]) == count) {
            std::uint32_t taken = 0;
            for (; k < columns && length(order[k]) == count && taken < lanes; ++k) {
                const std::uint32_t c = order[k];
                if (c < stop) {
                    in[taken] = table + std::size_t{c} * rows + first[c];
                    out[taken] = output + std::size_t{c} * rows + first[c];
                    ++taken;
                }
            }
            if (taken == 0) {
                continue;
            }
            if (!factored) {
                factored = factor_system(lambda, factor);  // regular: checked above
            }
            if (taken == lanes) {
                kernel.sweep(factor, in, out, want_trend, z);
            } else {
                for (std::uint32_t l = 0; l < taken; ++l) {
                    single_lane_sweep(factor, in + l, out + l, want_trend, z);
                }
            }
        }
    }
    for (std::uint32_t c = 0; c < stop; ++c) {
        fill_outside_span(output + std::size_t{c} * rows, rows, first[c], end[c]);
    }
    *status = TRENDSPLIT_OK;
    if (stop < columns) {
        // As trendsplit() leaves its output at a zero pivot: a copy of the span.
        const std::size_t base = std::size_t{stop} * rows;
        for (std::uint32_t i = first[stop]; i < end[stop]; ++i) {
            output[base + i] = table[base + i];
        }
        report(failed, stop);
        *status = TRENDSPLIT_ZERO_PIVOT;
    }
    return true;
}

}  // namespace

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
    if (one_sided == 0 && trendsplit_internal::selected_kernel().lanes > 1) {
        std::int32_t status = TRENDSPLIT_OK;
        if (filter_in_lanes(table, rows, columns, first, end, lambda, output, want_trend, &status, failed)) {
            return status;
        }
    }
    return filter_one_by_one(table, rows, columns, first, end, lambda, output, want_trend, one_sided, failed);
}
