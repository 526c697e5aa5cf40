#include "split_series.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "parallel_for.hpp"

#include "trendsplit.h"
#include "trendsplit_companion.h"

namespace {

// The rows of each group in date order (the file's, without a time axis):
// rows of group g are row(start[g]) .. row(start[g + 1] - 1). Where each
// group's rows follow one another in the file, as they mostly do, the order
// is the rows' own and is not stored.
struct GroupRows {
    const RowOrder* along_time = nullptr;
    std::vector<std::uint32_t> order;
    std::vector<std::size_t> start;
    std::size_t row(std::size_t j) const {
        return along_time != nullptr ? (*along_time)[j] : order.empty() ? j : order[j];
    }
};

GroupRows group_rows(const SeriesTable& table) {
    GroupRows rows;
    rows.start.assign(table.group_names.size() + 1, 0);
    for (const std::uint32_t group : table.group_of_row) {
        ++rows.start[group + 1];
    }
    for (std::size_t g = 1; g < rows.start.size(); ++g) {
        rows.start[g] += rows.start[g - 1];
    }
    if (!table.time_order.empty()) {
        rows.along_time = &table.time_order;  // group after group, each along its dates
        return rows;
    }
    bool runs = true;
    for (std::size_t row = 1; row < table.group_of_row.size() && runs; ++row) {
        runs = table.group_of_row[row] == table.group_of_row[row - 1] ||
               table.group_of_row[row] == table.group_of_row[row - 1] + 1;
    }
    if (runs) {
        return rows;  // groups numbered by first appearance: in the file's order
    }
    rows.order.resize(table.group_of_row.size());
    std::vector<std::size_t> next(rows.start.begin(), rows.start.end() - 1);
    for (std::uint32_t row = 0; row < table.group_of_row.size(); ++row) {
        rows.order[next[table.group_of_row[row]]++] = row;
    }
    return rows;
}

// A table of series as the library reads it: value i of column c at
// values[i * row_step + c * column_step]; side by side (column_step 1) or
// one after the other (row_step 1, column_step rows). Results are laid out
// as the values.
struct Block {
    const double* values;
    std::uint32_t rows, columns;
    std::size_t row_step, column_step;
    std::size_t at(std::size_t i, std::size_t c) const { return i * row_step + c * column_step; }
};

// Where a block's results go, each NULL when not asked for.
struct BlockParts {
    double *trend, *cycles, *one_sided, *one_sided_cycles;
    double* facts = nullptr;      // a method's facts about each column, or NULL
    double* irregular = nullptr;  // a method's third part (two-sided), or NULL
};

// Whether the cycles are kept rather than formed as series minus trend:
// with --log (log points), and for a method, whose cycle the library gives.
bool keeps_cycles(bool log, const MethodRequest* method) { return log || method != nullptr; }

// Whether a method splits into a third part, the irregular.
bool keeps_irregular(const MethodRequest* method) {
    return method != nullptr && trendsplit_request_parts(method->two_sided.get()) == 3;
}

// Finite data can still give a trend or cycle beyond the range of a double:
// whether the result at date i of column c is such (the trend; the cycle,
// given or formed as values - trend, where there is a value: a missing date
// filled with --gaps fill has a trend but no cycle). A method other than
// the smoother leaves some dates empty (NaN): those are not beyond range.
bool beyond_range(const Block& block, std::size_t i, std::size_t c, const double* trend, const double* cycle,
                  bool empty_dates = false) {
    const std::size_t k = block.at(i, c);
    if (empty_dates && std::isnan(trend[k])) {
        return false;
    }
    return !std::isfinite(trend[k]) ||
           (!std::isnan(block.values[k]) && !std::isfinite(cycle != nullptr ? cycle[k] : block.values[k] - trend[k]));
}

// Whether any column's results are beyond the range of a double over its
// span first .. end-1, from date `from` of it on. Read in the order the
// block lies: down the columns of series side by side, each value would
// come from a cache line of its own.
bool any_beyond_range(const Block& block, const std::uint32_t* first, const std::uint32_t* end, const double* trend,
                      const double* cycle, std::size_t from, bool empty_dates) {
    bool beyond = false;
    const auto date = [&](std::size_t i, std::size_t c) {
        beyond |= i >= first[c] + from && i < end[c] && beyond_range(block, i, c, trend, cycle, empty_dates);
    };
    for (std::size_t outer = 0; outer < (block.column_step == 1 ? block.rows : block.columns); ++outer) {
        for (std::size_t inner = 0; inner < (block.column_step == 1 ? block.columns : block.rows); ++inner) {
            block.column_step == 1 ? date(outer, inner) : date(inner, outer);
        }
    }
    return beyond;
}

// The library's split of a block's series (each over its span, NaN outside
// it) into the trends that `sides` asks for and, with --log, their cycles:
// a call for each side, then each result checked for overflow. When the
// library refuses a column, the columns before it are split first, so that
// the first failure in the block's order is the one reported. The
// failure's group is the column, its row the row.
SplitFailure split_block(const Block& block, double lambda, Sides sides, std::uint32_t options,
                         const BlockParts& parts, const MethodRequest* method) {
    SplitFailure failure;
    std::vector<std::uint32_t> first(block.columns), end(block.columns);
    std::uint32_t failed[TRENDSPLIT_FAILURE_WORDS] = {0, 0, 0, 0};
    // (A block of one row lies the same way in either layout: groups of one
    // date each are columns one after the other.)
    const bool side_by_side = block.column_step == 1 && block.rows > 1;
    const std::uint64_t stride = side_by_side ? block.row_step : 0;
    const std::uint64_t lent =
        method != nullptr
            ? std::max(trendsplit_request_workspace_size(method->two_sided.get(), block.rows, block.columns, stride),
                       trendsplit_request_workspace_size(method->one_sided.get(), block.rows, block.columns, stride))
        : side_by_side ? trendsplit_split_rows_workspace_size(block.rows, block.columns)
                       : trendsplit_split_workspace_size(block.rows, block.columns, options);
    // Lent to the library for both sides' calls, its pages touched only
    // where the library works (2 MiB pages for a large one: see
    // observations.hpp), and given back when the block is done.
    Observations workspace;
    workspace.resize(lent);
    const bool both[2] = {sides != Sides::one_sided, sides != Sides::two_sided};
    for (const int pass : {0, 1}) {
        if (!failure && both[pass]) {
            // The first pass the two-sided trend, the second the one-sided.
            const std::uint32_t pass_options = pass == 0 ? options & ~std::uint32_t{TRENDSPLIT_ONE_SIDED} : options;
            double* const trend = pass == 0 ? parts.trend : parts.one_sided;
            double* const cycles = pass == 0 ? parts.cycles : parts.one_sided_cycles;
            failure.status =
                method != nullptr
                    ? trendsplit_request_split(pass == 0 ? method->two_sided.get() : method->one_sided.get(),
                                               block.values, block.rows, block.columns, stride, trend, cycles,
                                               pass == 0 ? parts.irregular : nullptr,
                                               pass == 0 ? parts.facts : nullptr, first.data(), end.data(),
                                               workspace.data(), lent, failed)
                : side_by_side ? trendsplit_split_rows(block.values, block.rows, block.columns, block.row_step, lambda,
                                                     pass_options, trend, cycles, first.data(), end.data(), failed,
                                                     workspace.data(), lent)
                             : trendsplit_split(block.values, block.rows, block.columns, lambda, pass_options, trend,
                                                cycles, first.data(), end.data(), failed, workspace.data(), lent);
            failure.group = failed[0];
            failure.row = failed[1];
            std::copy(failed, failed + TRENDSPLIT_FAILURE_WORDS, failure.failed);
        }
    }
    if (failure && failure.group > 0) {
        Block before = block;
        before.columns = failure.group;
        const SplitFailure earlier = split_block(before, lambda, sides, options, parts, method);
        if (earlier) {
            return earlier;
        }
    }
    // The first result beyond range in the file's order: a column's
    // two-sided trend, then its one-sided one.
    bool beyond[2] = {false, false};
    for (const int pass : {0, 1}) {
        beyond[pass] = !failure && both[pass] &&
                       any_beyond_range(block, first.data(), end.data(), pass == 0 ? parts.trend : parts.one_sided,
                                        pass == 0 ? parts.cycles : parts.one_sided_cycles,
                                        pass == 1 ? TRENDSPLIT_ONE_SIDED_UNVALUED : 0, method != nullptr);
    }
    for (std::uint32_t c = 0; c < block.columns && (beyond[0] || beyond[1]) && !failure; ++c) {
        for (const int pass : {0, 1}) {
            const std::size_t from = first[c] + (pass == 1 ? TRENDSPLIT_ONE_SIDED_UNVALUED : 0);
            for (std::size_t i = from; beyond[pass] && i < end[c] && !failure; ++i) {
                failure.overflow = beyond_range(block, i, c, pass == 0 ? parts.trend : parts.one_sided,
                                                pass == 0 ? parts.cycles : parts.one_sided_cycles, method != nullptr);
                failure.group = c;
            }
        }
    }
    return failure;
}

// The span of a column of `count` values: its first to past its last value.
std::pair<std::size_t, std::size_t> span_of(const double* values, std::size_t count) {
    std::size_t first = 0, end = count;
    while (first < end && std::isnan(values[first])) {
        ++first;
    }
    while (end > first && std::isnan(values[end - 1])) {
        --end;
    }
    return {first, end};
}

// The weight a column's own data choose by `criterion`, over its span, and
// whether it is at the search's limit; the failure's row is the column's.
template <class Flag>
SplitFailure chosen_weight(const double* values, std::size_t count, std::int32_t criterion, std::uint32_t options,
                           double* lambda, Flag& at_limit) {
    const auto [first, end] = span_of(values, count);
    std::uint32_t failed = 0;
    SplitFailure failure;
    // Each thread's workspace, kept for the run: the search of a long series
    // would otherwise meet 7 doubles a date of fresh pages each time.
    thread_local std::vector<double> workspace;
    const auto span = static_cast<std::uint32_t>(end - first);
    workspace.resize(std::max<std::size_t>(workspace.size(), trendsplit_choose_lambda_workspace_size(span)));
    failure.status = trendsplit_choose_lambda(values + first, nullptr, span,
                                              options & (TRENDSPLIT_GAPS | TRENDSPLIT_LOG), criterion, lambda,
                                              nullptr, workspace.data(), workspace.size(), &failed);
    at_limit = failure.status == TRENDSPLIT_AT_SEARCH_LIMIT;
    failure.status = at_limit ? TRENDSPLIT_OK : failure.status;
    failure.row = failure.status == TRENDSPLIT_TOO_SHORT ? failed : first + failed;
    return failure;
}

// The band at `level` of a column's trend over its span, into lower and
// upper (`count` values each, NaN outside the span): of the one-sided trend
// when that is the only one written (`sides`), else of the two-sided.
SplitFailure band(const double* values, std::size_t count, double lambda, std::uint32_t options, Sides sides,
                  double level, double* lower, double* upper) {
    const auto [first, end] = span_of(values, count);
    std::fill(lower, lower + count, std::numeric_limits<double>::quiet_NaN());
    std::fill(upper, upper + count, std::numeric_limits<double>::quiet_NaN());
    const std::uint32_t band_options =
        options & (sides == Sides::one_sided ? TRENDSPLIT_GAPS | TRENDSPLIT_ONE_SIDED : TRENDSPLIT_GAPS);
    std::uint32_t failed = 0;
    SplitFailure failure;
    failure.status = trendsplit_bands(values + first, nullptr, static_cast<std::uint32_t>(end - first), lambda,
                                      band_options, level, lower + first, upper + first, nullptr, 0, &failed);
    failure.row = first + failed;
    return failure;
}

// Fresh memory's pages first touched on all threads, a stretch each. A
// block of series side by side writes into every page of the table's
// rows, so the threads splitting them would otherwise take the first touch
// of each page in turn.
void touch_in_parallel(Observations& part) {
    constexpr std::size_t kStretch = std::size_t{1} << 17;
    parallel_for((part.size() + kStretch - 1) / kStretch, [&](std::size_t k) {
        std::fill(part.data() + k * kStretch, part.data() + std::min(part.size(), (k + 1) * kStretch), 0.0);
    });
}

// The series a task splits side by side, of a table without groups: enough
// for the values worth a thread (fewer for a method whose values cost
// more: the library says how many), a multiple of the library's lane step;
// a series as long as that alone is a task of its own.
std::size_t series_per_task(std::size_t rows, std::size_t series, const MethodRequest* method) {
    const std::uint64_t worth = method != nullptr ? trendsplit_request_values_a_thread(method->two_sided.get())
                                                  : TRENDSPLIT_VALUES_A_THREAD;
    const std::size_t wanted = (worth + rows - 1) / std::max<std::size_t>(rows, 1);
    if (wanted <= 1) {
        return 1;
    }
    return std::min(series, (wanted + TRENDSPLIT_LANE_STEP - 1) / TRENDSPLIT_LANE_STEP * TRENDSPLIT_LANE_STEP);
}

// Groups of a long table split together, so that groups of one length run
// in the library's lanes; a block's groups are gathered as the columns of a
// table, padded with NaN after each group's rows.
constexpr std::size_t kGroupsPerBlock = 384;

// The groups first .. first+count-1 of one series: gathered, split (with
// `criterion`, each group under the weight its own data choose), with
// `level` their bands, and put back in their places.
SplitFailure split_groups(const GroupRows& rows, SplitSeries& split, std::size_t first, std::size_t count,
                          double lambda, Sides sides, std::uint32_t options, std::int32_t criterion,
                          const std::optional<double>& level, const MethodRequest* method) {
    const bool log = (options & TRENDSPLIT_LOG) != 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::size_t longest = 0;
    for (std::size_t g = first; g < first + count; ++g) {
        longest = std::max(longest, rows.start[g + 1] - rows.start[g]);
    }
    const bool two_sided = sides != Sides::one_sided, with_one_sided = sides != Sides::two_sided;
    const std::size_t cells = longest * count;
    std::vector<double> values(cells, nan), trend(two_sided ? cells : 0), one_sided(with_one_sided ? cells : 0),
        cycles(two_sided && keeps_cycles(log, method) ? cells : 0),
        one_sided_cycles(with_one_sided && keeps_cycles(log, method) ? cells : 0),
        irregular(two_sided && keeps_irregular(method) ? cells : 0), lower(level ? cells : 0), upper(level ? cells : 0);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t begin = rows.start[first + k], end = rows.start[first + k + 1];
        for (std::size_t j = begin; j < end; ++j) {
            values[k * longest + (j - begin)] = split.series->values[rows.row(j)];
        }
    }
    // Group k's part of a result, or NULL when it is not asked for.
    const auto at = [&](std::vector<double>& part, std::size_t k) {
        return part.empty() ? nullptr : part.data() + k * longest;
    };
    // Groups k .. k+columns-1 as one block, one after the other.
    const auto block = [&](std::size_t k, std::size_t columns) {
        return Block{values.data() + k * longest, static_cast<std::uint32_t>(longest),
                     static_cast<std::uint32_t>(columns), 1, longest};
    };
    const auto parts = [&](std::size_t k) {
        return BlockParts{at(trend, k), at(cycles, k), at(one_sided, k), at(one_sided_cycles, k), nullptr,
                          at(irregular, k)};
    };
    SplitFailure failure;
    if (criterion == 0) {
        failure = split_block(block(0, count), lambda, sides, options, parts(0), method);
    }
    for (std::size_t k = 0; criterion != 0 && k < count && !failure; ++k) {
        double& chosen = split.group_lambdas[first + k];
        failure = chosen_weight(at(values, k), longest, criterion, options, &chosen, split.group_at_limit[first + k]);
        if (!failure) {
            failure = split_block(block(k, 1), chosen, sides, options, parts(k), method);
        }
        failure.group = static_cast<std::uint32_t>(k);
    }
    for (std::size_t k = 0; level && k < count && !failure; ++k) {
        failure = band(at(values, k), longest, criterion != 0 ? split.group_lambdas[first + k] : lambda, options,
                       sides, *level, at(lower, k), at(upper, k));
        failure.group = static_cast<std::uint32_t>(k);
    }
    if (failure) {
        if (failure.status == TRENDSPLIT_NOT_FINITE || failure.status == TRENDSPLIT_NOT_POSITIVE ||
            failure.status == TRENDSPLIT_UNDETERMINED) {
            failure.row = rows.row(rows.start[first + failure.group] + failure.row);
        }
        failure.group += static_cast<std::uint32_t>(first);
        return failure;
    }
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t begin = rows.start[first + k], end = rows.start[first + k + 1];
        for (std::size_t j = begin; j < end; ++j) {
            const std::size_t from = k * longest + (j - begin), to = rows.row(j);
            for (auto [source, target] : {std::pair{&trend, &split.trend}, std::pair{&cycles, &split.cycles},
                                          std::pair{&one_sided, &split.one_sided_trend},
                                          std::pair{&one_sided_cycles, &split.one_sided_cycles},
                                          std::pair{&irregular, &split.irregular},
                                          std::pair{&lower, &split.lower}, std::pair{&upper, &split.upper}}) {
                if (!source->empty()) {
                    (*target)[to] = (*source)[from];
                }
            }
        }
    }
    return failure;
}

// Series first .. first+count-1 of a table without groups, where they lie
// in its values, into their columns of `parts`: with `criterion` (one
// series) under the weight its data choose, with `level` (one series) its
// band too. The failure's group is the series' place in the block.
SplitFailure split_side_by_side(const SeriesTable& table, SplitParts& parts, std::vector<SplitSeries>& splits,
                                std::size_t first, std::size_t count, Sides sides, std::uint32_t options,
                                std::int32_t criterion, const std::optional<double>& level,
                                const MethodRequest* method) {
    const std::size_t series = splits.size();
    const auto at = [&](Observations& part) { return part.empty() ? nullptr : part.data() + first; };
    const Block block{table.values.data() + first, static_cast<std::uint32_t>(table.rows),
                      static_cast<std::uint32_t>(count), series, 1};
    // A series alone, for the steps that read it in one piece.
    std::vector<double> values(criterion != 0 || level ? table.rows : 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = table.values[i * series + first];
    }
    SplitFailure failure;
    double& lambda = splits[first].lambda;
    if (criterion != 0) {
        failure = chosen_weight(values.data(), table.rows, criterion, options, &lambda, splits[first].lambda_at_limit);
    }
    if (!failure) {
        failure = split_block(block, lambda, sides, options,
                              {at(parts.trend), at(parts.cycles), at(parts.one_sided_trend), at(parts.one_sided_cycles),
                               parts.facts.empty() ? nullptr : parts.facts.data() + first * parts.facts_per_series,
                               at(parts.irregular)},
                              method);
    }
    if (!failure && level) {
        std::vector<double> lower(table.rows), upper(table.rows);
        failure = band(values.data(), table.rows, lambda, options, sides, *level, lower.data(), upper.data());
        for (std::size_t i = 0; i < table.rows && !failure; ++i) {
            splits[first].lower[i] = lower[i];
            splits[first].upper[i] = upper[i];
        }
    }
    return failure;
}

}  // namespace

SplitFailure split_all(const SeriesTable& table, SplitParts& parts, std::vector<SplitSeries>& splits, double lambda,
                       Sides sides, std::uint32_t options, std::int32_t criterion, std::optional<double> level,
                       const MethodRequest* method) {
    const bool two_sided = sides != Sides::one_sided, one_sided = sides != Sides::two_sided;
    const bool log = (options & TRENDSPLIT_LOG) != 0;
    // Every element is written below, NaN outside the spans.
    const std::size_t series = splits.size(), cells = table.rows * series;
    parts.trend.resize(two_sided ? cells : 0);
    parts.one_sided_trend.resize(one_sided ? cells : 0);
    parts.cycles.resize(two_sided && keeps_cycles(log, method) ? cells : 0);
    parts.one_sided_cycles.resize(one_sided && keeps_cycles(log, method) ? cells : 0);
    parts.irregular.resize(two_sided && keeps_irregular(method) ? cells : 0);
    parts.lower.resize(level ? cells : 0);
    parts.upper.resize(level ? cells : 0);
    // A method's facts about each series (the iterated smoother's passes);
    // not kept for groups.
    parts.facts_per_series = method != nullptr && !table.grouped() ? trendsplit_request_facts(method->two_sided.get())
                                                                    : 0;
    parts.facts.assign(series * parts.facts_per_series, 0.0);
    if (!table.grouped()) {
        for (Observations* part :
             {&parts.trend, &parts.one_sided_trend, &parts.cycles, &parts.one_sided_cycles, &parts.irregular}) {
            touch_in_parallel(*part);
        }
    }
    for (std::size_t s = 0; s < series; ++s) {
        const auto column = [&](Observations& part) {
            return part.empty() ? ColumnSpan{} : ColumnSpan{part.data() + s, series, table.rows};
        };
        SplitSeries& split = splits[s];
        split.lambda = lambda;
        split.trend = column(parts.trend);
        split.one_sided_trend = column(parts.one_sided_trend);
        split.cycles = column(parts.cycles);
        split.one_sided_cycles = column(parts.one_sided_cycles);
        split.irregular = column(parts.irregular);
        split.lower = column(parts.lower);
        split.upper = column(parts.upper);
        split.group_lambdas.assign(table.grouped() && criterion != 0 ? table.group_names.size() : 0, 0.0);
        split.group_at_limit.assign(split.group_lambdas.size(), 0);
    }
    if (series == 0) {
        return {};
    }
    const GroupRows rows = group_rows(table);
    const std::size_t groups = table.group_names.size();
    const std::size_t step = criterion != 0 || level ? 1 : series_per_task(table.rows, series, method);
    const std::size_t blocks = table.grouped() ? (groups + kGroupsPerBlock - 1) / kGroupsPerBlock : 1;
    std::vector<SplitFailure> failures(table.grouped() ? series * blocks : (series + step - 1) / step);

    // One task per block of series (one series when it chooses its weight
    // or has a band: its steps then come in its order), or per series and
    // block of groups.
    parallel_for(failures.size(), [&](std::size_t task) {
        SplitFailure failure;
        if (!table.grouped()) {
            const std::size_t first = task * step, count = std::min(step, series - first);
            failure = split_side_by_side(table, parts, splits, first, count, sides, options, criterion, level, method);
            failure.series = splits[first + failure.group].series;
            failure.group = 0;
        } else {
            SplitSeries& split = splits[task / blocks];
            const std::size_t first = task % blocks * kGroupsPerBlock;
            failure = split_groups(rows, split, first, std::min(kGroupsPerBlock, groups - first), lambda, sides,
                                   options, criterion, level, method);
            failure.series = split.series;
        }
        failures[task] = failure;
    });
    for (const SplitFailure& failure : failures) {
        if (failure) {
            return failure;
        }
    }
    return {};
}
