// The columns of a table as the methods of a request read and write them:
// the span, its checks and the logarithm on the way in; NaN outside the
// span and the logarithm undone on the way out.

#include <cmath>
#include <limits>
#include <memory>
#include <new>

#include "request/method_slot.hpp"
#include "core/portable_math.hpp"
#include "trendsplit_companion.h"

namespace trendsplit_internal {

// Leading and trailing NaN rows are trimmed first, so gaps are judged only between the first and
// last values. An all-NaN column ends with first == end == rows and an empty span; every row is
// NaN, so the loop reads nothing and the call returns TRENDSPLIT_OK.
std::int32_t read_column(const TableView& view, std::uint32_t c, bool log, bool gaps, std::uint32_t* first,
                         std::uint32_t* end, double* x, std::uint32_t* failed) noexcept {
    std::uint32_t begin = 0, stop = view.rows;
    while (begin < stop && std::isnan(view.table[view.at(begin, c)])) {
        ++begin;
    }
    while (stop > begin && std::isnan(view.table[view.at(stop - 1, c)])) {
        --stop;
    }
    *first = begin;
    *end = stop;
    for (std::uint32_t i = begin; i < stop; ++i) {
        const double value = view.table[view.at(i, c)];
        // Inside the span an infinity is always refused, and a NaN only when gaps are off.
        // failed[1] holds the table's row i, not the offset into x.
        if (std::isinf(value) || (std::isnan(value) && !gaps)) {
            failed[1] = i;
            return TRENDSPLIT_NOT_FINITE;
        }
        // A NaN gap passes this test because NaN <= 0.0 is false.
        if (log && value <= 0.0) {
            failed[1] = i;
            return TRENDSPLIT_NOT_POSITIVE;
        }
        // A NaN gap stays NaN in x rather than going through the logarithm; x starts at 0 at the
        // span's first row.
        x[i - begin] = log && !std::isnan(value) ? portable_log(value) : value;
    }
    return TRENDSPLIT_OK;
}

void write_column(const TableView& view, std::uint32_t c, std::uint32_t first, std::uint32_t end, bool log,
                  const double* trend_x, const double* error_x, double* trend, double* cycle,
                  const double* irregular_x, double* irregular) noexcept {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // Every row of the column is written, so rows outside the span are reset to NaN even when the
    // outputs held values before.
    for (std::uint32_t i = 0; i < view.rows; ++i) {
        const bool inside = i >= first && i < end;
        if (trend != nullptr) {
            const double t = inside ? trend_x[i - first] : kNaN;
            // With log, exp turns the trend back into the series' units; a NaN trend is passed
            // through as it is.
            trend[view.at(i, c)] = log && !std::isnan(t) ? portable_exp(t) : t;
        }
        if (cycle != nullptr) {
            const double e = inside ? error_x[i - first] : kNaN;
            // With log the cycle is a difference of logarithms, and multiplying by 100 gives log
            // points: 0.02 becomes 2.
            cycle[view.at(i, c)] = log ? e * 100.0 : e;
        }
        if (irregular != nullptr) {
            const double r = inside ? irregular_x[i - first] : kNaN;
            irregular[view.at(i, c)] = log ? r * 100.0 : r;
        }
    }
}

std::uint32_t two_parts(const RequestSettings&) { return 2; }

std::uint32_t no_facts_words(const RequestSettings&, const double*, const char*, bool, char*, std::uint32_t) {
    return 0;
}

// A lent buffer is used only when it holds at least `needed` doubles. Otherwise memory goes into
// `owned` and lives until `owned` is reset or destroyed. A request for 0 doubles allocates 1, so a
// null result means only that memory was short.
double* workspace_of(double* lent, std::uint64_t lent_size, std::uint64_t needed,
                     std::unique_ptr<double[]>& owned) noexcept {
    if (lent != nullptr && lent_size >= needed) {
        return lent;
    }
    owned.reset(new (std::nothrow) double[needed > 0 ? needed : 1]);
    return owned.get();
}

}  // namespace trendsplit_internal
