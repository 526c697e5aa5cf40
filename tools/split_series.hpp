// Splitting the series of a table with the library: each series over its
// own span (its first to its last value), within each group when the rows
// are grouped, blocks of series side by side on separate threads.
#ifndef TRENDSPLIT_TOOLS_SPLIT_SERIES_HPP
#define TRENDSPLIT_TOOLS_SPLIT_SERIES_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "method_request.hpp"
#include "series_table.hpp"

// Which trends: the two-sided one of the whole series, the one-sided one
// (each date's trend from the observations up to it), or both.
enum class Sides { two_sided, one_sided, both };

// A series and its trends, each a column of the table's parts (SplitParts)
// and empty when not asked for. The cycles are not stored: they are formed
// as the library forms them, series minus trend in binary64, bit for bit
// the library's. The one-sided trend is NaN at the first five dates, which
// have none.
// With --log the cycles are in log points, 100 (ln y - ln trend), not
// differences, and are kept in cycles and one_sided_cycles; so are a
// method's, which need not be the series minus the trend (the band-pass
// filters leave the irregular between them, kept in irregular).
struct SplitSeries {
    const Series* series;
    ColumnSpan trend;
    ColumnSpan one_sided_trend;
    ColumnSpan cycles, one_sided_cycles;
    ColumnSpan irregular;
    // With --bands: the band of the trend (the one-sided one when it is the
    // only trend), NaN outside the span. The weight used, which with
    // --lambda gcv|reml is the series' own.
    ColumnSpan lower, upper;
    double lambda = 0.0;
    std::vector<double> group_lambdas;  // with groups and --lambda gcv|reml: each group's
    // With --lambda gcv|reml: whether the weight is at the search's limit
    // (the library's TRENDSPLIT_AT_SEARCH_LIMIT), the series' and each group's.
    bool lambda_at_limit = false;
    std::vector<char> group_at_limit;
    std::string note;  // the chart's words after the weight: the passes of the iterated smoother
    double cycle(std::size_t i) const { return cycles.empty() ? series->values[i] - trend[i] : cycles[i]; }
    double one_sided_cycle(std::size_t i) const {
        return one_sided_cycles.empty() ? series->values[i] - one_sided_trend[i] : one_sided_cycles[i];
    }
};

// The parts of every series, kept as the table keeps its values: side by
// side, row after row, those not asked for empty.
struct SplitParts {
    Observations trend, one_sided_trend, cycles, one_sided_cycles, irregular, lower, upper;
    // A method's facts, facts_per_series a series (trendsplit_request_fact()
    // names them), for a table without groups.
    std::vector<double> facts;
    std::uint32_t facts_per_series = 0;
};

// The first piece of work that did not succeed: the library's status (0 when
// every call succeeded) or a result beyond the range of a double, with the
// series and group it concerns and, for a value the logarithm refuses, its
// row in the table.
struct SplitFailure {
    std::int32_t status = 0;
    bool overflow = false;
    const Series* series = nullptr;
    std::uint32_t group = 0;
    std::size_t row = 0;
    std::uint32_t failed[TRENDSPLIT_FAILURE_WORDS] = {0, 0, 0, 0};  // the library's failure words
    explicit operator bool() const { return status != 0 || overflow; }
};

// Fills each split's trends (those that `sides` asks for), NaN outside the
// spans, into `parts` (kept there for as long as the splits are read),
// through the library's split of the series side by side, a block of them a
// call, with `options`, the library's bits as the command line chose them (TRENDSPLIT_ONE_SIDED, which `sides` then
// names too; TRENDSPLIT_LOG: the logarithms are split, the trends come back
// in the series' units and the cycles, in log points, are kept;
// TRENDSPLIT_GAPS: a missing date between values is filled). Finite data
// can still give a trend or cycle beyond the range of a double (values near
// 1e308), which could not be read back: that is reported as an overflow.
//
// With `criterion` (TRENDSPLIT_GCV or TRENDSPLIT_REML) each series (with
// groups, each series of each group) is split under the weight its own data
// choose, kept in its split's lambda (group_lambdas); with `level`, each
// split's band of its trend is filled (not with TRENDSPLIT_LOG). A level the
// library refuses is the failure TRENDSPLIT_BAD_LEVEL.
//
// With `method`, each side is split by its request instead of the
// smoother (lambda, criterion and level then unused).
SplitFailure split_all(const SeriesTable& table, SplitParts& parts, std::vector<SplitSeries>& splits, double lambda,
                       Sides sides, std::uint32_t options, std::int32_t criterion = 0,
                       std::optional<double> level = {}, const MethodRequest* method = nullptr);

#endif
