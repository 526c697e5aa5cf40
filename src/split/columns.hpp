// The table path inside the companion library: every column over its span,
// in lanes where columns share a length, with a caller's workspace where one
// is given. trendsplit_columns() and trendsplit_split() both run through it.
#ifndef TRENDSPLIT_COLUMNS_HPP
#define TRENDSPLIT_COLUMNS_HPP

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace trendsplit_internal {

// Whether a table of rows x columns doubles can be addressed at all.
inline bool addressable(std::uint32_t rows, std::uint32_t columns) noexcept {
    return columns == 0 || std::size_t{rows} <= std::numeric_limits<std::size_t>::max() / sizeof(double) / columns;
}

// A column's span: from its first to past its last value that is not NaN
// (leading and trailing NaN are not data); empty when it holds none.
struct Span {
    std::uint32_t first, end;
};

inline Span span_of(const double* column, std::uint32_t rows) noexcept {
    Span span{0, rows};
    while (span.first < span.end && std::isnan(column[span.first])) {
        ++span.first;
    }
    while (span.end > span.first && std::isnan(column[span.end - 1])) {
        --span.end;
    }
    return span;
}

// Whether the arguments of a table split (trendsplit_split() and
// trendsplit_split_rows()) are refused before anything is read: an unknown
// option, a NULL table, first or end, outputs that overlap as not allowed:
// an output that shares a value with the table or the other output without
// being the very same array (the table, for one output alone). Each array
// holds `rows` rows of `columns` values, rows `stride` apart (for
// trendsplit_split(), whose columns lie one after the other: its columns
// are these rows).
bool split_arguments_refused(const double* table, std::uint32_t rows, std::uint32_t columns, std::uint64_t stride,
                             std::uint32_t options, const double* trend, const double* cycle,
                             const std::uint32_t* first, const std::uint32_t* end) noexcept;

// Memory the caller lends for the one-by-one path: `size` doubles, or none.
struct Workspace {
    double* data;
    std::uint64_t size;
};

// trendsplit_columns() once its arguments are checked: the spans lie within
// the rows and are at least TRENDSPLIT_MIN_COUNT long, the pointers are set.
std::int32_t filter_columns(const double* table, std::uint32_t rows, std::uint32_t columns,
                            const std::uint32_t* first, const std::uint32_t* end, double lambda, double* output,
                            std::int32_t want_trend, std::int32_t one_sided, std::uint32_t* failed,
                            const Workspace& workspace) noexcept;

// Where a table's values lie: value i of column c at
// values[c * column_step + i * row_step].
struct TableLayout {
    const double* values;
    std::size_t column_step, row_step;
};

// Whether some system that a split would solve is singular (its column in
// failed[0], 0 in failed[1]): the pivots do not depend on the data, so this
// is known before anything is written. A one-sided trend solves every prefix
// of at least TRENDSPLIT_MIN_COUNT rows. With `gaps` (the table, when a NaN
// inside a span is a missing date), a span with missing dates is checked
// through its own weighted system. *out_of_memory is set, and false
// returned, when the factors' memory cannot be had.
bool find_singular(double lambda, bool one_sided, std::uint32_t columns, const std::uint32_t* first,
                   const std::uint32_t* end, const TableLayout* gaps, std::uint32_t* failed, bool* out_of_memory);

// In place, a zero pivot would leave the table overwritten: the pivots,
// which do not depend on the data, are checked before anything is written
// (find_singular() on the table as `layout` holds it, its missing dates
// counting with `gaps`). TRENDSPLIT_OK, TRENDSPLIT_ZERO_PIVOT (the column in
// failed[0]) or TRENDSPLIT_NO_MEMORY.
std::int32_t pivots_checked(const TableLayout& layout, double lambda, bool one_sided, bool gaps,
                            std::uint32_t columns, const std::uint32_t* first, const std::uint32_t* end,
                            std::uint32_t* failed) noexcept;

// Whether the system with weight 0 at each NaN of a span (values[i * step],
// i < count) meets a zero pivot. Its pivots depend on lambda and on where the
// gaps lie, not on the values, so this too is known before anything is
// written. scratch holds 4 * count doubles.
bool gaps_make_singular(const double* values, std::size_t step, std::uint32_t count, double lambda,
                        double* scratch) noexcept;

}  // namespace trendsplit_internal

#endif
