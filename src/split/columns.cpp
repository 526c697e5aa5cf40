// Many series in one call: the span of each column of a table, and each
// column filtered over its span by the library's own entry point.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "split/columns.hpp"
#include "huge_pages.hpp"
#include "split/lanes.hpp"
#include "trendsplit_companion.h"

namespace {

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

// The first row of values[begin .. stop-1] that holds a NaN or an infinity,
// or stop. A block at a time is tested without a branch per value, in
// pairs side by side (v - v is 0 for a finite v, NaN otherwise, and NaN
// stays in a sum), so that the test runs at the speed of memory.
std::uint32_t first_not_finite(const double* values, std::uint32_t begin, std::uint32_t stop) {
    typedef double Pair __attribute__((vector_size(16)));
    constexpr std::uint32_t kBlock = 256;
    for (std::uint32_t from = begin; from < stop; from += kBlock) {
        const std::uint32_t to = stop - from < kBlock ? stop : from + kBlock;
        Pair sums[4] = {};
        std::uint32_t i = from;
        for (; i + 8 <= to; i += 8) {
            for (int k = 0; k < 4; ++k) {
                Pair pair;
                std::memcpy(&pair, values + i + 2 * k, sizeof pair);
                sums[k] += pair - pair;
            }
        }
        double sum = 0.0;
        for (; i < to; ++i) {
            sum += values[i] - values[i];
        }
        const Pair total = (sums[0] + sums[1]) + (sums[2] + sums[3]);
        if (std::isnan(sum + total[0] + total[1])) {
            for (i = from; i < to; ++i) {
                if (!std::isfinite(values[i])) {
                    return i;
                }
            }
        }
    }
    return stop;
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
    if (!trendsplit_internal::addressable(rows, columns) || first == nullptr || end == nullptr || (rows != 0 && table == nullptr)) {
        report(failed_column, 0);
        return TRENDSPLIT_BAD_ARGUMENT;
    }
    for (std::uint32_t c = 0; c < columns; ++c) {
        const double* values = table + std::size_t{c} * rows;
        const auto [begin, stop] = trendsplit_internal::span_of(values, rows);
        const std::uint32_t bad = first_not_finite(values, begin, stop);
        if (bad != stop) {
            report(failed_column, c);
            report(failed_row, bad);
            return TRENDSPLIT_NOT_FINITE;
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
// one workspace for the longest span: the caller's when it is large enough,
// else one obtained here, else each call obtains its own.
std::int32_t filter_one_by_one(const double* table, std::uint32_t rows, std::uint32_t columns,
                               const std::uint32_t* first, const std::uint32_t* end, double lambda, double* output,
                               std::int32_t want_trend, std::int32_t one_sided, std::uint32_t* failed,
                               const trendsplit_internal::Workspace& lent) {
    std::uint32_t longest = 0;
    for (std::uint32_t c = 0; c < columns; ++c) {
        longest = std::max(longest, end[c] - first[c]);
    }
    const std::uint64_t needed = one_sided != 0 ? 0 : trendsplit_workspace_size(longest);
    const bool borrowed = lent.data != nullptr && lent.size >= needed;
    const std::size_t workspace_bytes = borrowed ? 0 : needed * sizeof(double);
    const Block workspace_block(workspace_bytes);
    auto* const workspace = borrowed ? lent.data : static_cast<double*>(workspace_block.data());
    trendsplit_internal::advise_huge_pages(workspace_block.data(), workspace_bytes);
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

// The columns sorted by span length, in column order within a length.
void order_by_length(const std::uint32_t* first, const std::uint32_t* end, std::uint32_t columns,
                     std::uint32_t* order) {
    const auto length = [&](std::uint32_t c) { return end[c] - first[c]; };
    for (std::uint32_t c = 0; c < columns; ++c) {
        order[c] = c;
    }
    std::sort(order, order + columns, [&](std::uint32_t a, std::uint32_t b) {
        return length(a) != length(b) ? length(a) < length(b) : a < b;
    });
}

// Whether some length has columns enough to fill the narrowest kernel: then
// they share a factor and run side by side, leftovers in narrower lanes.
bool lanes_pay(const std::uint32_t* first, const std::uint32_t* end, std::uint32_t columns,
               const std::uint32_t* order, const trendsplit_internal::Kernel& kernel) {
    std::uint32_t lanes = static_cast<std::uint32_t>(kernel.lanes);
    for (const trendsplit_internal::Kernel* k = kernel.narrower; k != nullptr; k = k->narrower) {
        lanes = static_cast<std::uint32_t>(k->lanes);
    }
    for (std::uint32_t k = 0; k + lanes <= columns; ++k) {
        if (end[order[k]] - first[order[k]] == end[order[k + lanes - 1]] - first[order[k + lanes - 1]]) {
            return true;
        }
    }
    return false;
}

// The first column whose length meets a zero pivot, or `columns`: the call
// ends there, with the columns before it filtered and those after untouched.
std::uint32_t first_singular(const trendsplit_internal::LengthFactors& factors, const std::uint32_t* first,
                             const std::uint32_t* end, std::uint32_t columns) {
    for (std::uint32_t c = 0; c < columns; ++c) {
        if (!factors.regular(end[c] - first[c])) {
            return c;
        }
    }
    return columns;
}

// Spans up to this many rows are streamed with prefetching: the next group's
// inputs, asked for one group ahead, stay in cache until they are read.
constexpr std::uint32_t kPrefetchRows = 2048;

// The columns of one length before `stop`, a lane's worth at a time through
// the kernel; fewer than that in the narrower kernels, then one lane at a
// time. Returns the position in `order` after this length.
std::uint32_t sweep_length(const trendsplit_internal::Kernel& kernel, const trendsplit_internal::Factor& factor,
                           const double* table, std::uint32_t rows, const std::uint32_t* first,
                           const std::uint32_t* end, const std::uint32_t* order, std::uint32_t k,
                           std::uint32_t columns, std::uint32_t stop, double* output, std::int32_t want_trend,
                           double* z) {
    const auto lanes = static_cast<std::uint32_t>(kernel.lanes);
    std::uint32_t after = k;
    while (after < columns && end[order[after]] - first[order[after]] == factor.count) {
        ++after;
    }
    // The next group of columns before `stop` from position `at` on.
    const auto take = [&](std::uint32_t& at, const double** in, double** out) {
        std::uint32_t taken = 0;
        for (; at < after && taken < lanes; ++at) {
            const std::uint32_t c = order[at];
            if (c < stop) {
                in[taken] = table + std::size_t{c} * rows + first[c];
                out[taken] = output + std::size_t{c} * rows + first[c];
                ++taken;
            }
        }
        return taken;
    };
    const double* in_a[64];
    const double* in_b[64];
    double* out_a[64];
    double* out_b[64];
    const double** in = in_a;
    const double** next_in = in_b;
    double** out = out_a;
    double** next_out = out_b;
    std::uint32_t taken = take(k, in, out);
    while (taken > 0) {
        std::uint32_t ahead = k;
        const std::uint32_t next_taken = take(ahead, next_in, next_out);
        const double* const* upcoming = factor.count <= kPrefetchRows && next_taken == lanes ? next_in : nullptr;
        // A full group in the kernel; fewer in the narrower kernels as far
        // as they fill, and what remains one lane at a time.
        std::uint32_t done = 0;
        for (const trendsplit_internal::Kernel* narrower = &kernel; narrower != nullptr;
             narrower = narrower->narrower) {
            const auto width = static_cast<std::uint32_t>(narrower->lanes);
            for (; taken - done >= width; done += width) {
                narrower->sweep(factor, in + done, out + done, 1, want_trend, z, done == 0 ? upcoming : nullptr);
            }
        }
        for (; done < taken; ++done) {
            trendsplit_internal::single_lane_sweep(factor, in + done, out + done, 1, want_trend, z, nullptr);
        }
        std::swap(in, next_in);
        std::swap(out, next_out);
        k = ahead;
        taken = next_taken;
    }
    return after;
}

// As trendsplit() leaves its output at a zero pivot: a copy of the span of
// column `stop`, and its number in *failed.
std::int32_t reply_zero_pivot(const double* table, std::uint32_t rows, const std::uint32_t* first,
                              const std::uint32_t* end, std::uint32_t stop, double* output, std::uint32_t* failed) {
    const std::size_t base = std::size_t{stop} * rows;
    for (std::uint32_t i = first[stop]; i < end[stop]; ++i) {
        output[base + i] = table[base + i];
    }
    report(failed, stop);
    return TRENDSPLIT_ZERO_PIVOT;
}

// The columns of each length in lanes, with one factor per length from one
// shared elimination. All memory is obtained before anything is written.
// False, with nothing written, when no length has a lane's worth of columns
// or the memory cannot be had.
bool filter_in_lanes(const double* table, std::uint32_t rows, std::uint32_t columns, const std::uint32_t* first,
                     const std::uint32_t* end, double lambda, double* output, std::int32_t want_trend,
                     std::int32_t* status, std::uint32_t* failed, const trendsplit_internal::Workspace& lent) {
    using namespace trendsplit_internal;
    const Kernel& kernel = selected_kernel();
    const Block order_block(std::size_t{columns} * sizeof(std::uint32_t));
    auto* const order = static_cast<std::uint32_t*>(order_block.data());
    if (order == nullptr) {
        return false;
    }
    order_by_length(first, end, columns, order);
    if (!lanes_pay(first, end, columns, order, kernel)) {
        return false;
    }
    // Scratch: the five arrays of the factors, then the lanes' z values,
    // each for the longest span.
    const std::uint32_t longest = end[order[columns - 1]] - first[order[columns - 1]];
    const std::size_t doubles = std::size_t{longest} * (5 + static_cast<std::size_t>(kernel.lanes));
    const bool borrowed = lent.data != nullptr && lent.size >= doubles;
    const Block values_block(borrowed ? 0 : doubles * sizeof(double));
    auto* const values = borrowed ? lent.data : static_cast<double*>(values_block.data());
    if (values == nullptr) {
        return false;
    }
    advise_huge_pages(values_block.data(), borrowed ? 0 : doubles * sizeof(double));
    LengthFactors factors(lambda, longest, values);
    double* const z = values + std::size_t{5} * longest;

    const std::uint32_t stop = first_singular(factors, first, end, columns);
    for (std::uint32_t k = 0; k < columns;) {
        const std::uint32_t count = end[order[k]] - first[order[k]];
        std::uint32_t next = k;
        while (next < columns && end[order[next]] - first[order[next]] == count) {
            ++next;
        }
        const bool any_before_stop = std::any_of(order + k, order + next, [&](std::uint32_t c) { return c < stop; });
        k = any_before_stop ? sweep_length(kernel, factors.factor(count), table, rows, first, end, order, k, columns,
                                           stop, output, want_trend, z)
                            : next;
    }
    for (std::uint32_t c = 0; c < stop; ++c) {
        fill_outside_span(output + std::size_t{c} * rows, rows, first[c], end[c]);
    }
    *status = stop < columns ? reply_zero_pivot(table, rows, first, end, stop, output, failed) : TRENDSPLIT_OK;
    return true;
}

}  // namespace

std::int32_t trendsplit_internal::filter_columns(const double* table, std::uint32_t rows, std::uint32_t columns,
                                                 const std::uint32_t* first, const std::uint32_t* end, double lambda,
                                                 double* output, std::int32_t want_trend, std::int32_t one_sided,
                                                 std::uint32_t* failed, const Workspace& workspace) noexcept {
    if (one_sided == 0 && selected_kernel().lanes > 1) {
        std::int32_t status = TRENDSPLIT_OK;
        if (filter_in_lanes(table, rows, columns, first, end, lambda, output, want_trend, &status, failed,
                            workspace)) {
            return status;
        }
    }
    return filter_one_by_one(table, rows, columns, first, end, lambda, output, want_trend, one_sided, failed,
                             workspace);
}

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_columns(
    const double* table, std::uint32_t rows, std::uint32_t columns, const std::uint32_t* first,
    const std::uint32_t* end, double lambda, double* output, std::int32_t want_trend, std::int32_t one_sided,
    std::uint32_t* failed) noexcept {
    if (columns == 0) {
        return TRENDSPLIT_OK;
    }
    if (!trendsplit_internal::addressable(rows, columns) || first == nullptr || end == nullptr || table == nullptr || output == nullptr) {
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
    return trendsplit_internal::filter_columns(table, rows, columns, first, end, lambda, output, want_trend,
                                               one_sided, failed, {nullptr, 0});
}
