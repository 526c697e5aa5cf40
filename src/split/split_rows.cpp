// The split of a table whose series lie side by side, as numpy keeps a 2-D
// array by default: at each date the value of every series. The lanes want
// exactly that, a date of many series at once. The table is taken a block
// of columns at a time: a block whose every row holds a value runs in the
// lanes where it lies, with a row stride; any other is brought into column
// order in a small buffer, split there by trendsplit_split() and put back.
// Either way every bit is trendsplit_split()'s.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "split/columns.hpp"
#include "split/lanes.hpp"
#include "trendsplit_companion.h"

namespace {

// Columns per block: for short series, one block that fills every kernel's
// lanes, small enough that it and its results stay in cache; for long
// series, a few groups of the narrowest kernel's lanes, so that the buffer
// stays small.
constexpr std::uint32_t kShortBlockColumns = TRENDSPLIT_LANE_BLOCK, kLongBlockColumns = 4 * TRENDSPLIT_LANE_STEP;
constexpr std::uint32_t kShortRows = 4096;

std::uint32_t block_columns(std::uint32_t rows, std::uint32_t columns) {
    return std::min(columns, rows <= kShortRows ? kShortBlockColumns : kLongBlockColumns);
}

// Columns whose rows the checks read in one stretch: 8 KiB of each row.
constexpr std::uint32_t kCheckedColumns = 1u << 20;

// Columns from which on a row's stretch is long enough for the processor's
// own prefetcher to follow.
constexpr std::uint32_t kStreamedColumns = 1024;

// Rows ahead of the one copied whose stretch of the block is asked for:
// rows lie far apart, so no prefetcher of the processor's follows them.
constexpr std::uint32_t kRowsAhead = 8;

// Asks for the width doubles from `at` on, a cache line (eight doubles) at
// a time, to be read (write 0) or written (write 1).
template <int write>
void ask_for(const double* at, std::uint32_t width) {
    for (std::uint32_t k = 0; k < width; k += 8) {
        __builtin_prefetch(at + k, write, 3);
    }
}

// Columns b .. b+width-1 of a table with rows `stride` apart, into `block`
// in column order (rows values per column), and back.
void gather(const double* table, std::uint64_t stride, std::uint32_t rows, std::uint32_t b, std::uint32_t width,
            double* block) {
    for (std::uint32_t i = 0; i < rows; ++i) {
        if (i + kRowsAhead < rows) {
            ask_for<0>(table + static_cast<std::size_t>((i + kRowsAhead) * stride) + b, width);
        }
        const double* row = table + static_cast<std::size_t>(i * stride) + b;
        for (std::uint32_t k = 0; k < width; ++k) {
            block[std::size_t{k} * rows + i] = row[k];
        }
    }
}

// Whether every value of columns b .. b+width-1 is finite: then each
// column's span is all its rows, which a read of the rows as they lie tells
// without copying them (v - v is 0 for a finite v, NaN otherwise).
bool all_finite(const double* table, std::uint64_t stride, std::uint32_t rows, std::uint32_t b, std::uint32_t width) {
    typedef double Pair __attribute__((vector_size(16)));
    Pair sums[4] = {};
    double sum = 0.0;
    for (std::uint32_t i = 0; i < rows; ++i) {
        if (width < kStreamedColumns && i + kRowsAhead < rows) {
            ask_for<0>(table + static_cast<std::size_t>((i + kRowsAhead) * stride) + b, width);
        }
        const double* row = table + static_cast<std::size_t>(i * stride) + b;
        std::uint32_t k = 0;
        for (; k + 8 <= width; k += 8) {
            for (int j = 0; j < 4; ++j) {
                Pair pair;
                std::memcpy(&pair, row + k + 2 * j, sizeof pair);
                sums[j] += pair - pair;
            }
        }
        for (; k < width; ++k) {
            sum += row[k] - row[k];
        }
    }
    const Pair total = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    return sum + total[0] + total[1] == 0.0;
}

void scatter(const double* block, std::uint32_t rows, std::uint32_t b, std::uint32_t width, double* table,
             std::uint64_t stride) {
    for (std::uint32_t i = 0; i < rows; ++i) {
        if (i + kRowsAhead < rows) {
            ask_for<1>(table + static_cast<std::size_t>((i + kRowsAhead) * stride) + b, width);
        }
        double* row = table + static_cast<std::size_t>(i * stride) + b;
        for (std::uint32_t k = 0; k < width; ++k) {
            row[k] = block[std::size_t{k} * rows + i];
        }
    }
}

// Columns b .. b+count-1, each finite in all its rows, filtered in the
// lanes where they lie, rows `stride` apart: the kernel's full groups, its
// leftovers in narrower lanes, then one lane at a time. `z` holds
// factor.count * (the kernel's lanes) doubles.
void lanes_where_they_lie(const trendsplit_internal::Factor& factor, const double* table, std::uint64_t stride,
                          std::uint32_t b, std::uint32_t count, std::uint32_t next, double* output,
                          std::int32_t want_trend, double* z) {
    using trendsplit_internal::Kernel;
    const double* in[64];
    const double* ahead[64];
    double* out[64];
    const auto lanes_from = [&](std::uint32_t column, std::uint32_t width) {
        for (std::uint32_t l = 0; l < width; ++l) {
            in[l] = table + b + column + l;
            out[l] = output + b + column + l;
        }
    };
    // Each group of the kernel's full groups of short series asks, as it
    // sweeps, for the rows of its twin in the block that follows, `next`
    // columns on, so that each block is fetched while the one before it is
    // filtered (a long series' rows would leave the cache before their
    // turn: its sweep asks for its own rows a few ahead).
    std::uint32_t done = 0;
    const bool short_series = factor.count <= kShortRows;
    for (const Kernel* kernel = &trendsplit_internal::selected_kernel(); kernel != nullptr;
         kernel = kernel->narrower) {
        // The kernel's wider groups first, then its usual ones: a wider
        // group reads more of each row's stretch in one pass over the rows,
        // which outweighs its larger scratch even for long series (10^4
        // rows x 200 series: 1.6 -> 1.2 ns per observation).
        const struct {
            std::uint32_t width;
            trendsplit_internal::LaneSweep sweep;
        } ways[] = {{static_cast<std::uint32_t>(kernel->rows_lanes), kernel->rows_sweep},
                    {static_cast<std::uint32_t>(kernel->lanes), kernel->sweep}};
        for (const auto& way : ways) {
            for (; count - done >= way.width; done += way.width) {
                lanes_from(done, way.width);
                const bool twin = short_series && done + way.width <= next;
                for (std::uint32_t l = 0; twin && l < way.width; ++l) {
                    ahead[l] = in[l] + count;
                }
                way.sweep(factor, in, out, static_cast<std::size_t>(stride), want_trend, z, twin ? ahead : nullptr);
            }
        }
    }
    for (; done < count; ++done) {
        lanes_from(done, 1);
        trendsplit_internal::single_lane_sweep(factor, in, out, static_cast<std::size_t>(stride), want_trend, z,
                                               nullptr);
    }
}

}  // namespace

extern "C" TRENDSPLIT_EXPORT std::uint64_t TRENDSPLIT_CALL trendsplit_split_rows_workspace_size(
    std::uint32_t rows, std::uint32_t columns) noexcept {
    return std::uint64_t{rows} *
           (3 * std::uint64_t{block_columns(rows, columns)} + 2 * std::uint64_t{TRENDSPLIT_SPLIT_WORKSPACE_PER_ROW});
}

namespace {

// What a row-ordered split works in: the table and its shape, the buffer
// of a block copied into column order (and of its results), and the
// split's own workspace lent to each block.
struct RowSplit {
    const double* table;
    std::uint32_t rows, columns;
    std::uint64_t stride;
    double lambda;
    std::uint32_t options;
    std::uint32_t *first, *end, *failed;
    std::uint32_t width;         // columns a block
    double *values, *trends, *cycles, *lent;
    std::size_t inner;           // doubles of `lent`

    // Columns b .. b+width-1 copied and split as columns; the status, with
    // its column in the whole table.
    std::int32_t split_block(std::uint32_t b, double* block_trend, double* block_cycle) const {
        const std::uint32_t count = std::min(width, columns - b);
        gather(table, stride, rows, b, count, values);
        const std::int32_t status = trendsplit_split(values, rows, count, lambda, options, block_trend, block_cycle,
                                                     first + b, end + b, failed, lent, inner);
        if (status != TRENDSPLIT_OK && failed != nullptr) {
            failed[0] += b;
        }
        return status;
    }
};

// Every column checked before anything is written: a block of finite
// values with rows enough and no logarithm to take is read where it lies
// (each column's span all its rows); any other is copied and checked by
// the split.
std::int32_t blocks_checked(const RowSplit& split) {
    const bool plain = split.rows >= TRENDSPLIT_MIN_COUNT && (split.options & TRENDSPLIT_LOG) == 0;
    const auto whole_rows = [&](std::uint32_t b, std::uint32_t count) {
        std::fill(split.first + b, split.first + b + count, 0u);
        std::fill(split.end + b, split.end + b + count, split.rows);
    };
    // First a stretch of many blocks read at once, a page or more of each
    // row, as memory streams best; only a stretch with a value missing is
    // looked at block by block.
    const std::uint64_t stretch = std::uint64_t{split.width} * std::max(1u, kCheckedColumns / split.width);
    for (std::uint64_t start = 0; start < split.columns; start += stretch) {
        const auto from = static_cast<std::uint32_t>(start);
        const auto to = static_cast<std::uint32_t>(std::min<std::uint64_t>(split.columns, start + stretch));
        if (plain && all_finite(split.table, split.stride, split.rows, from, to - from)) {
            whole_rows(from, to - from);
            continue;
        }
        for (std::uint32_t b = from; b < to; b += std::min(split.width, to - b)) {
            const std::uint32_t count = std::min(split.width, to - b);
            if (plain && all_finite(split.table, split.stride, split.rows, b, count)) {
                whole_rows(b, count);
                continue;
            }
            const std::int32_t status = split.split_block(b, nullptr, nullptr);
            if (status != TRENDSPLIT_OK) {
                return status;
            }
        }
    }
    return TRENDSPLIT_OK;
}

// The blocks filtered: those of plain columns (every row a value,
// two-sided, no logarithm) in the lanes where they lie, with the one factor
// of their length; the others copied and split as columns, and put back.
std::int32_t blocks_filtered(const RowSplit& split, double* trend, double* cycle, double* lanes_memory) {
    using namespace trendsplit_internal;
    const std::uint32_t rows = split.rows;
    const bool lanes = split.options == 0 && selected_kernel().lanes > 1 && rows >= TRENDSPLIT_MIN_COUNT;
    LengthFactors factors(split.lambda, lanes ? rows : 0, lanes_memory);
    const Factor* const factor = lanes && factors.regular(rows) ? &factors.factor(rows) : nullptr;
    double* const z = lanes_memory + std::size_t{5} * rows;
    for (std::uint32_t b = 0; b < split.columns; b += split.width) {
        const std::uint32_t count = std::min(split.width, split.columns - b);
        const bool plain = factor != nullptr &&
                           std::all_of(split.first + b, split.first + b + count, [](std::uint32_t f) { return f == 0; }) &&
                           std::all_of(split.end + b, split.end + b + count, [&](std::uint32_t e) { return e == rows; });
        if (plain) {
            const std::uint32_t next = std::min(split.width, split.columns - std::min(split.columns, b + count));
            lanes_where_they_lie(*factor, split.table, split.stride, b, count, next, trend != nullptr ? trend : cycle,
                                 trend != nullptr ? 1 : 0, z);
            for (std::uint32_t i = 0; trend != nullptr && cycle != nullptr && i < rows; ++i) {
                const std::size_t row = static_cast<std::size_t>(i * split.stride) + b;
                for (std::uint32_t k = 0; k < count; ++k) {
                    cycle[row + k] = split.table[row + k] - trend[row + k];  // the library's cycle, series minus trend
                }
            }
            continue;
        }
        const std::int32_t status = split.split_block(b, split.trends, split.cycles);
        if (status != TRENDSPLIT_OK) {
            return status;
        }
        if (trend != nullptr) {
            scatter(split.trends, rows, b, count, trend, split.stride);
        }
        if (cycle != nullptr) {
            scatter(split.cycles, rows, b, count, cycle, split.stride);
        }
    }
    return TRENDSPLIT_OK;
}

}  // namespace

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_split_rows(
    const double* table, std::uint32_t rows, std::uint32_t columns, std::uint64_t stride, double lambda,
    std::uint32_t options, double* trend, double* cycle, std::uint32_t* first, std::uint32_t* end,
    std::uint32_t* failed, double* workspace, std::uint64_t workspace_size) noexcept {
    if (failed != nullptr) {
        failed[0] = failed[1] = 0;
    }
    if (columns == 0) {
        return TRENDSPLIT_OK;
    }
    const bool addressable =
        rows == 0 || stride <= std::numeric_limits<std::size_t>::max() / sizeof(double) / rows;
    if (stride < columns || !addressable ||
        trendsplit_internal::split_arguments_refused(table, rows, columns, stride, options, trend, cycle, first,
                                                     end)) {
        return TRENDSPLIT_BAD_ARGUMENT;
    }
    // The buffer: a block of the table, of each result asked for, and the
    // split's own workspace; lent, or obtained once.
    const std::uint32_t width = block_columns(rows, columns);
    const std::size_t block = std::size_t{rows} * width;
    const std::size_t parts = 1 + (trend != nullptr ? 1 : 0) + (cycle != nullptr ? 1 : 0);
    // The split's workspace for copied blocks, and apart from it the factor
    // and right-hand sides of the lanes where the columns lie.
    const std::size_t inner = std::size_t{TRENDSPLIT_SPLIT_WORKSPACE_PER_ROW} * rows;
    const std::size_t doubles = parts * block + 2 * inner;
    std::unique_ptr<double[]> obtained;
    double* memory = workspace;
    if (workspace == nullptr || workspace_size < doubles) {
        obtained.reset(new (std::nothrow) double[doubles]);
        memory = obtained.get();
        if (memory == nullptr) {
            return TRENDSPLIT_NO_MEMORY;
        }
    }
    double* const values = memory;
    double* const trends = trend != nullptr ? values + block : nullptr;
    double* const cycles = cycle != nullptr ? values + (parts - 1) * block : nullptr;
    double* const lent = memory + parts * block;
    const RowSplit split{table, rows, columns, stride, lambda, options, first, end, failed, width,
                         values, trends, cycles, lent, inner};
    std::int32_t status = blocks_checked(split);
    if (status != TRENDSPLIT_OK || (trend == nullptr && cycle == nullptr)) {
        return status;  // a refusal, or the checks alone
    }
    if (trend == table || cycle == table) {
        status = trendsplit_internal::pivots_checked({table, 1, static_cast<std::size_t>(stride)}, lambda,
                                                     (options & TRENDSPLIT_ONE_SIDED) != 0,
                                                     (options & TRENDSPLIT_GAPS) != 0, columns, first, end, failed);
        if (status != TRENDSPLIT_OK) {
            return status;
        }
    }
    return blocks_filtered(split, trend, cycle, lent + inner);
}
