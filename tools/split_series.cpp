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

// Finite data can still give a trend or cycle beyond the range of a double;
// the span first .. end-1 of a series' results is checked for that. A cycle
// array is the cycle; without one the cycle is formed as values - trend.
SplitFailure check_range(const double* values, std::size_t first, std::size_t end, const double* trend,
                         const double* cycle, std::size_t from) {
    SplitFailure failure;
    for (std::size_t i = first + from; i < end && !failure; ++i) {
        // A missing date (with --gaps fill) has a trend but no cycle.
        failure.overflow = !std::isfinite(trend[i]) ||
                           (!std::isnan(values[i]) &&
                            !std::isfinite(cycle != nullptr ? cycle[i] : values[i] - trend[i]));
    }
    return failure;
}

// The library's split of `columns` series of `rows` values (each over its
// span, NaN outside it) into the trends that `sides` asks for, and, with
// --log, their cycles. Arrays hold rows * columns values; those not asked
// for may be empty. The failure's group is the column, its row the row.
SplitFailure split_table(const double* values, std::uint32_t rows, std::uint32_t columns, double lambda,
                         Sides sides, std::uint32_t options, double* trend, double* cycles, double* one_sided,
                         double* one_sided_cycles) {
    SplitFailure failure;
    std::vector<std::uint32_t> first(columns), end(columns);
    std::uint32_t failed[2] = {0, 0};
    const bool both[2] = {sides != Sides::one_sided, sides != Sides::two_sided};
    for (const int pass : {0, 1}) {
        if (!failure && both[pass]) {
            // The first pass the two-sided trend, the second the one-sided.
            failure.status = trendsplit_split(values, rows, columns, lambda,
                                              pass == 0 ? options & ~std::uint32_t{TRENDSPLIT_ONE_SIDED} : options,
                                              pass == 0 ? trend : one_sided, pass == 0 ? cycles : one_sided_cycles,
                                              first.data(), end.data(), failed, nullptr, 0);
            failure.group = failed[0];
            failure.row = failed[1];
        }
    }
    for (std::uint32_t c = 0; c < columns && !failure; ++c) {
        const std::size_t base = std::size_t{c} * rows;
        for (const int pass : {0, 1}) {
            double* const part = pass == 0 ? trend : one_sided;
            double* const cycle = pass == 0 ? cycles : one_sided_cycles;
            if (!failure && both[pass]) {
                failure = check_range(values + base, first[c], end[c], part + base,
                                      cycle != nullptr ? cycle + base : nullptr,
                                      pass == 1 ? TRENDSPLIT_ONE_SIDED_UNVALUED : 0);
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

// The weight a column's own data choose by `criterion`, over its span; the
// failure's row is the column's.
SplitFailure chosen_weight(const double* values, std::size_t count, std::int32_t criterion, std::uint32_t options,
                           double* lambda) {
    const auto [first, end] = span_of(values, count);
    std::uint32_t failed = 0;
    SplitFailure failure;
    failure.status = trendsplit_choose_lambda(values + first, nullptr, static_cast<std::uint32_t>(end - first),
                                              options & (TRENDSPLIT_GAPS | TRENDSPLIT_LOG), criterion, lambda,
                                              nullptr, nullptr, 0, &failed);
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

// Groups of a long table split together, so that groups of one length run
// in the library's lanes; a block's groups are gathered as the columns of a
// table, padded with NaN after each group's rows.
constexpr std::size_t kGroupsPerBlock = 384;

// The groups first .. first+count-1 of one series: gathered, split (with
// `criterion`, each group under the weight its own data choose), with
// `level` their bands, and put back in their places.
SplitFailure split_groups(const GroupRows& rows, SplitSeries& split, std::size_t first, std::size_t count,
                          double lambda, Sides sides, std::uint32_t options, std::int32_t criterion,
                          const std::optional<double>& level) {
    const bool log = (options & TRENDSPLIT_LOG) != 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::size_t longest = 0;
    for (std::size_t g = first; g < first + count; ++g) {
        longest = std::max(longest, rows.start[g + 1] - rows.start[g]);
    }
    const bool two_sided = sides != Sides::one_sided, with_one_sided = sides != Sides::two_sided;
    const std::size_t cells = longest * count;
    std::vector<double> values(cells, nan), trend(two_sided ? cells : 0), one_sided(with_one_sided ? cells : 0),
        cycles(two_sided && log ? cells : 0), one_sided_cycles(with_one_sided && log ? cells : 0),
        lower(level ? cells : 0), upper(level ? cells : 0);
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
    SplitFailure failure;
    if (criterion == 0) {
        failure = split_table(values.data(), static_cast<std::uint32_t>(longest), static_cast<std::uint32_t>(count),
                              lambda, sides, options, at(trend, 0), at(cycles, 0), at(one_sided, 0),
                              at(one_sided_cycles, 0));
    }
    for (std::size_t k = 0; criterion != 0 && k < count && !failure; ++k) {
        double& chosen = split.group_lambdas[first + k];
        failure = chosen_weight(at(values, k), longest, criterion, options, &chosen);
        if (!failure) {
            failure = split_table(at(values, k), static_cast<std::uint32_t>(longest), 1, chosen, sides, options,
                                  at(trend, k), at(cycles, k), at(one_sided, k), at(one_sided_cycles, k));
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
                                          std::pair{&lower, &split.lower}, std::pair{&upper, &split.upper}}) {
                if (!source->empty()) {
                    (*target)[to] = (*source)[from];
                }
            }
        }
    }
    return failure;
}

}  // namespace

SplitFailure split_all(const SeriesTable& table, std::vector<SplitSeries>& splits, double lambda, Sides sides,
                       std::uint32_t options, std::int32_t criterion, std::optional<double> level) {
    const bool two_sided = sides != Sides::one_sided, one_sided = sides != Sides::two_sided;
    const bool log = (options & TRENDSPLIT_LOG) != 0;
    // Every element is written below, NaN outside the spans.
    for (SplitSeries& split : splits) {
        split.lambda = lambda;
        split.trend.resize(two_sided ? table.rows : 0);
        split.one_sided_trend.resize(one_sided ? table.rows : 0);
        split.cycles.resize(two_sided && log ? table.rows : 0);
        split.one_sided_cycles.resize(one_sided && log ? table.rows : 0);
        split.lower.resize(level ? table.rows : 0);
        split.upper.resize(level ? table.rows : 0);
        split.group_lambdas.assign(table.grouped() && criterion != 0 ? table.group_names.size() : 0, 0.0);
    }
    const GroupRows rows = group_rows(table);
    const std::size_t groups = table.group_names.size();
    const std::size_t blocks = table.grouped() ? (groups + kGroupsPerBlock - 1) / kGroupsPerBlock : 1;
    std::vector<SplitFailure> failures(splits.size() * blocks);

    // One task per series, or per series and block of groups.
    parallel_for(failures.size(), [&](std::size_t task) {
        SplitSeries& split = splits[task / blocks];
        SplitFailure failure;
        if (!table.grouped()) {
            const auto data = [](Observations& part) { return part.empty() ? nullptr : part.data(); };
            split.lambda = lambda;
            if (criterion != 0) {
                failure = chosen_weight(split.series->values.data(), table.rows, criterion, options, &split.lambda);
            }
            if (!failure) {
                failure = split_table(split.series->values.data(), static_cast<std::uint32_t>(table.rows), 1,
                                      split.lambda, sides, options, data(split.trend), data(split.cycles),
                                      data(split.one_sided_trend), data(split.one_sided_cycles));
            }
            if (!failure && level) {
                failure = band(split.series->values.data(), table.rows, split.lambda, options, sides, *level,
                               split.lower.data(), split.upper.data());
            }
            failure.group = 0;
        } else {
            const std::size_t first = task % blocks * kGroupsPerBlock;
            failure = split_groups(rows, split, first, std::min(kGroupsPerBlock, groups - first), lambda, sides,
                                   options, criterion, level);
        }
        failure.series = split.series;
        failures[task] = failure;
    });
    for (const SplitFailure& failure : failures) {
        if (failure) {
            return failure;
        }
    }
    return {};
}
