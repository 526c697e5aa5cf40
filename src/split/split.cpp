// The whole split of a table as every front end asks for it: the spans, the
// logarithm and its domain, the filter, the cycle, and the way back from
// logarithms. One place, so that every front end gives the same bits.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include "split/columns.hpp"
#include "split/lanes.hpp"
#include "core/portable_math.hpp"
#include "trendsplit_companion.h"

namespace {

void report(std::uint32_t* failed, std::uint32_t column, std::uint32_t row) {
    if (failed != nullptr) {
        failed[0] = column;
        failed[1] = row;
    }
}

// How many values of a column are not NaN.
std::uint32_t values_in(const double* column, std::uint32_t rows) {
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < rows; ++i) {
        count += std::isnan(column[i]) ? 0 : 1;
    }
    return count;
}

// The first value inside a span (in column order) for which `found` holds:
// its column and row in failed. False when there is none.
template <class Found>
bool find_in_spans(const double* table, std::uint32_t rows, std::uint32_t columns, const std::uint32_t* first,
                   const std::uint32_t* end, std::uint32_t* failed, Found found) {
    for (std::uint32_t c = 0; c < columns; ++c) {
        const double* values = table + std::size_t{c} * rows;
        for (std::uint32_t i = first[c]; i < end[c]; ++i) {
            if (found(values[i])) {
                report(failed, c, i);
                return true;
            }
        }
    }
    return false;
}

// A value of 0 or less inside a span: its logarithm is not a number.
bool not_positive(double value) { return !(value > 0.0) && !std::isnan(value); }

// The span of each column when a NaN between values is a missing date: its
// first to its last value, an infinity anywhere in it refused, and at least
// TRENDSPLIT_MIN_COUNT values in it. failed as for trendsplit_split().
std::int32_t spans_with_gaps(const double* table, std::uint32_t rows, std::uint32_t columns, std::uint32_t* first,
                             std::uint32_t* end, std::uint32_t* failed, bool* gaps) {
    for (std::uint32_t c = 0; c < columns; ++c) {
        const double* values = table + std::size_t{c} * rows;
        const auto [begin, stop] = trendsplit_internal::span_of(values, rows);
        std::uint32_t observed = 0;
        for (std::uint32_t i = begin; i < stop; ++i) {
            if (std::isinf(values[i])) {
                report(failed, c, i);
                return TRENDSPLIT_NOT_FINITE;
            }
            observed += std::isnan(values[i]) ? 0 : 1;
        }
        if (observed < TRENDSPLIT_MIN_COUNT) {
            report(failed, c, observed);
            return TRENDSPLIT_TOO_SHORT;
        }
        *gaps = *gaps || observed < stop - begin;
        first[c] = begin;
        end[c] = stop;
    }
    return TRENDSPLIT_OK;
}

// Each column over its span through the weighted solve (weight 0 at a
// missing date), NaN outside it: the trend, or the cycle formed as the
// source minus its trend. `scratch` holds 4 * (longest span) doubles.
std::int32_t filter_with_gaps(const double* source, std::uint32_t rows, std::uint32_t columns,
                              const std::uint32_t* first, const std::uint32_t* end, double lambda, double* output,
                              std::int32_t want_trend, double* scratch, std::uint32_t* failed) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::uint32_t c = 0; c < columns; ++c) {
        const std::size_t base = std::size_t{c} * rows;
        const std::uint32_t count = end[c] - first[c];
        double* const trend = scratch + std::size_t{3} * count;
        std::uint32_t where = 0;
        const std::int32_t status =
            trendsplit_weighted(source + base + first[c], nullptr, count, lambda, trend, 1, scratch, &where);
        if (status != TRENDSPLIT_OK) {
            report(failed, c, where);
            return status;
        }
        for (std::uint32_t i = 0; i < rows; ++i) {
            const bool inside = i >= first[c] && i < end[c];
            const double x = inside ? trend[i - first[c]] : nan;
            output[base + i] = !inside ? nan : want_trend != 0 ? x : source[base + i] - x;
        }
    }
    return TRENDSPLIT_OK;
}

}  // namespace

namespace {

// Whether two arrays of `rows` rows of `columns` doubles, rows `stride`
// doubles apart, starting at a and b, share a byte. A value of b lies at a
// whole number of rows and columns from a value of a when the distance
// between them, in doubles, is k * stride + j with |k| < rows and
// |j| < columns; a distance that is no whole number of doubles touches
// the two values on either side of it.
bool share_a_value(const double* a, const double* b, std::uint32_t rows, std::uint32_t columns,
                   std::uint64_t stride) {
    if (a == nullptr || b == nullptr || rows == 0 || columns == 0) {
        return false;
    }
    const auto from = reinterpret_cast<std::uintptr_t>(a), to = reinterpret_cast<std::uintptr_t>(b);
    const std::uint64_t bytes = from < to ? to - from : from - to;
    const auto reaches = [&](std::uint64_t distance) {  // in doubles, b's values from a's, either way
        const std::uint64_t k = distance / stride, j = distance % stride;
        return (k < rows && j < columns) || (k + 1 < rows && stride - j < columns);
    };
    return reaches(bytes / sizeof(double)) ||
           (bytes % sizeof(double) != 0 && reaches(bytes / sizeof(double) + 1));
}

}  // namespace

bool trendsplit_internal::split_arguments_refused(const double* table, std::uint32_t rows, std::uint32_t columns,
                                                  std::uint64_t stride, std::uint32_t options, const double* trend,
                                                  const double* cycle, const std::uint32_t* first,
                                                  const std::uint32_t* end) noexcept {
    const auto overlap = [&](const double* a, const double* b) {
        return a != b && share_a_value(a, b, rows, columns, stride);
    };
    return (options & ~std::uint32_t{TRENDSPLIT_ONE_SIDED | TRENDSPLIT_LOG | TRENDSPLIT_GAPS}) != 0 ||
           table == nullptr || first == nullptr || end == nullptr || (trend != nullptr && trend == cycle) ||
           (trend == table && cycle != nullptr) || overlap(table, trend) || overlap(table, cycle) ||
           (trend != cycle && share_a_value(trend, cycle, rows, columns, stride));
}

bool trendsplit_internal::find_singular(double lambda, bool one_sided, std::uint32_t columns,
                                        const std::uint32_t* first, const std::uint32_t* end,
                                        const TableLayout* gaps, std::uint32_t* failed, bool* out_of_memory) {
    std::uint32_t longest = 0;
    for (std::uint32_t c = 0; c < columns; ++c) {
        longest = end[c] - first[c] > longest ? end[c] - first[c] : longest;
    }
    const std::size_t per_row = gaps != nullptr ? 9 : 5;  // the factors, and a weighted system's bands
    const std::unique_ptr<double[]> memory(new (std::nothrow) double[per_row * longest]);
    if (!memory) {
        *out_of_memory = true;
        return false;
    }
    const trendsplit_internal::LengthFactors factors(lambda, longest, memory.get());
    double* const bands = memory.get() + std::size_t{5} * longest;
    for (std::uint32_t c = 0; c < columns; ++c) {
        const std::uint32_t count = end[c] - first[c];
        bool regular = factors.regular(count);
        for (std::uint32_t m = TRENDSPLIT_MIN_COUNT; one_sided && regular && m < count; ++m) {
            regular = factors.regular(m);
        }
        if (regular && gaps != nullptr) {
            const double* const span = gaps->values + c * gaps->column_step + first[c] * gaps->row_step;
            bool missing = false;
            for (std::uint32_t i = 0; i < count && !missing; ++i) {
                missing = std::isnan(span[i * gaps->row_step]);
            }
            regular = !missing || !gaps_make_singular(span, gaps->row_step, count, lambda, bands);
        }
        if (!regular) {
            report(failed, c, 0);
            return true;
        }
    }
    return false;
}

extern "C" TRENDSPLIT_EXPORT std::uint64_t TRENDSPLIT_CALL trendsplit_split_workspace_size(
    std::uint32_t rows, std::uint32_t columns, std::uint32_t options) noexcept {
    if (columns == 0) {
        return 0;
    }
    // One column is filtered alone (a missing date's weighted solve takes
    // 4 doubles a row); several run in lanes, whose factor and right-hand
    // sides take the most.
    const std::uint64_t alone = std::max<std::uint64_t>(trendsplit_workspace_size(rows),
                                                        (options & TRENDSPLIT_GAPS) != 0 ? 4 * std::uint64_t{rows} : 0);
    return columns == 1 ? alone : std::uint64_t{TRENDSPLIT_SPLIT_WORKSPACE_PER_ROW} * rows;
}

namespace {

// The first stage: every column's span and every refusal of the data, before
// anything is written. *gaps tells whether a span has a missing date.
std::int32_t spans_checked(const double* table, std::uint32_t rows, std::uint32_t columns, double lambda,
                           std::uint32_t options, std::uint32_t* first, std::uint32_t* end, std::uint32_t* failed,
                           bool* gaps) {
    const bool one_sided = (options & TRENDSPLIT_ONE_SIDED) != 0, log = (options & TRENDSPLIT_LOG) != 0;
    if ((options & TRENDSPLIT_GAPS) != 0) {
        const std::int32_t found = spans_with_gaps(table, rows, columns, first, end, failed, gaps);
        if (found != TRENDSPLIT_OK) {
            return found;
        }
        // The one-sided trend is not computed through a gap, and without a
        // penalty nothing determines the trend at one.
        if (*gaps && (one_sided || lambda == 0.0)) {
            find_in_spans(table, rows, columns, first, end, failed, [](double value) { return std::isnan(value); });
            return one_sided ? TRENDSPLIT_GAPS_ONE_SIDED : TRENDSPLIT_UNDETERMINED;
        }
    } else {
        std::uint32_t where[2] = {0, 0};
        const std::int32_t found = trendsplit_spans(table, rows, columns, first, end, &where[0], &where[1]);
        if (found == TRENDSPLIT_TOO_SHORT) {
            report(failed, where[0], values_in(table + std::size_t{where[0]} * rows, rows));
            return found;
        }
        if (found != TRENDSPLIT_OK) {
            report(failed, where[0], found == TRENDSPLIT_NOT_FINITE ? where[1] : 0);
            return found;
        }
    }
    if (log && find_in_spans(table, rows, columns, first, end, failed, not_positive)) {
        return TRENDSPLIT_NOT_POSITIVE;
    }
    return TRENDSPLIT_OK;
}

// The last stages, on checked columns: the memory, the filter, the cycle,
// and with TRENDSPLIT_LOG the logarithm and its way back.
std::int32_t filtered(const double* table, std::uint32_t rows, std::uint32_t columns, double lambda,
                      std::uint32_t options, bool gaps, double* trend, double* cycle, const std::uint32_t* first,
                      const std::uint32_t* end, std::uint32_t* failed, double* workspace,
                      std::uint64_t workspace_size) {
    const bool one_sided = (options & TRENDSPLIT_ONE_SIDED) != 0;
    const std::size_t cells = std::size_t{rows} * columns;
    const trendsplit_internal::Workspace scratch{workspace, workspace_size};
    // With missing dates, the weighted solve column by column, in memory
    // lent or obtained once for the longest span.
    std::unique_ptr<double[]> gap_memory;
    if (gaps) {
        std::uint32_t longest = 0;
        for (std::uint32_t c = 0; c < columns; ++c) {
            longest = end[c] - first[c] > longest ? end[c] - first[c] : longest;
        }
        if (workspace == nullptr || workspace_size < std::uint64_t{4} * longest) {
            gap_memory.reset(new (std::nothrow) double[std::size_t{4} * longest]);
            if (!gap_memory) {
                return TRENDSPLIT_NO_MEMORY;
            }
        }
    }
    double* const gap_scratch = gap_memory ? gap_memory.get() : workspace;
    const auto filter = [&](const double* source, double* output, std::int32_t want_trend) {
        if (gaps) {
            return filter_with_gaps(source, rows, columns, first, end, lambda, output, want_trend, gap_scratch,
                                    failed);
        }
        return trendsplit_internal::filter_columns(source, rows, columns, first, end, lambda, output, want_trend,
                                                   one_sided ? 1 : 0, failed, scratch);
    };
    if ((options & TRENDSPLIT_LOG) == 0) {
        if (trend == nullptr) {
            return filter(table, cycle, 0);  // the library's own cycle, series minus trend
        }
        const std::int32_t status = filter(table, trend, 1);
        for (std::size_t i = 0; status == TRENDSPLIT_OK && cycle != nullptr && i < cells; ++i) {
            cycle[i] = table[i] - trend[i];
        }
        return status;
    }
    // ln y, filtered; the trend back in y's units, exp of the trend of ln y,
    // and the cycle in log points, 100 (ln y - that trend). Outside the
    // spans ln y is NaN, as y is. The logarithm and exponential are the
    // library's own, the same bits on every platform whatever its C library
    // (and the same as the weight's search takes).
    double* const logs = cycle != nullptr ? cycle : trend;
    for (std::size_t i = 0; i < cells; ++i) {
        logs[i] = trendsplit_internal::portable_log(table[i]);
    }
    if (trend == nullptr || cycle == nullptr) {
        const std::int32_t status = filter(logs, logs, trend != nullptr ? 1 : 0);
        for (std::size_t i = 0; status == TRENDSPLIT_OK && i < cells; ++i) {
            logs[i] = trend != nullptr ? trendsplit_internal::portable_exp(logs[i]) : logs[i] * 100.0;
        }
        return status;
    }
    const std::int32_t status = filter(logs, trend, 1);
    for (std::size_t i = 0; status == TRENDSPLIT_OK && i < cells; ++i) {
        cycle[i] = (logs[i] - trend[i]) * 100.0;
        trend[i] = trendsplit_internal::portable_exp(trend[i]);
    }
    return status;
}

}  // namespace

std::int32_t trendsplit_internal::pivots_checked(const TableLayout& layout, double lambda, bool one_sided, bool gaps,
                                                 std::uint32_t columns, const std::uint32_t* first,
                                                 const std::uint32_t* end, std::uint32_t* failed) noexcept {
    bool out_of_memory = false;
    if (find_singular(lambda, one_sided, columns, first, end, gaps ? &layout : nullptr, failed, &out_of_memory)) {
        return TRENDSPLIT_ZERO_PIVOT;
    }
    return out_of_memory ? TRENDSPLIT_NO_MEMORY : TRENDSPLIT_OK;
}

// The one sequence of a split: the arguments, the spans and the data's
// refusals, in place the pivots, then the memory, the filter and the
// logarithm. trendsplit_split_rows() runs its blocks through it.
extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_split(
    const double* table, std::uint32_t rows, std::uint32_t columns, double lambda, std::uint32_t options,
    double* trend, double* cycle, std::uint32_t* first, std::uint32_t* end, std::uint32_t* failed,
    double* workspace, std::uint64_t workspace_size) noexcept {
    report(failed, 0, 0);
    if (columns == 0) {
        return TRENDSPLIT_OK;
    }
    if (!trendsplit_internal::addressable(rows, columns) ||
        trendsplit_internal::split_arguments_refused(table, columns, rows, rows, options, trend, cycle, first, end)) {
        return TRENDSPLIT_BAD_ARGUMENT;
    }
    bool gaps = false;
    std::int32_t status = spans_checked(table, rows, columns, lambda, options, first, end, failed, &gaps);
    if (status != TRENDSPLIT_OK || (trend == nullptr && cycle == nullptr)) {
        return status;  // a refusal, or the checks alone
    }
    if (trend == table || cycle == table) {
        status = trendsplit_internal::pivots_checked({table, rows, 1}, lambda, (options & TRENDSPLIT_ONE_SIDED) != 0,
                                                     gaps, columns, first, end, failed);
        if (status != TRENDSPLIT_OK) {
            return status;
        }
    }
    return filtered(table, rows, columns, lambda, options, gaps, trend, cycle, first, end, failed, workspace,
                    workspace_size);
}
