#include "split_series.hpp"

#include <algorithm>
#include <cmath>

#include "parallel_for.hpp"

#include "trendsplit.h"
#include "trendsplit_companion.h"

namespace {

// The rows of each group in file order: rows of group g are
// order[start[g] .. start[g + 1]).
struct GroupRows {
    std::vector<std::uint32_t> order;
    std::vector<std::size_t> start;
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
    rows.order.resize(table.group_of_row.size());
    std::vector<std::size_t> next(rows.start.begin(), rows.start.end() - 1);
    for (std::uint32_t row = 0; row < table.group_of_row.size(); ++row) {
        rows.order[next[table.group_of_row[row]]++] = row;
    }
    return rows;
}

// Both trends of one series of `count` values over its span (leading and
// trailing NaN are not data), NaN outside it; either output may be null.
// The span and the filtering are the companion library's, as for every
// other front end.
SplitFailure split_series(const double* values, std::size_t count, double* trend, double* one_sided,
                          double lambda) {
    SplitFailure failure;
    const auto rows = static_cast<std::uint32_t>(count);
    std::uint32_t first = 0, end = 0;
    failure.status = trendsplit_spans(values, rows, 1, &first, &end, nullptr, nullptr);
    if (trend != nullptr && failure.status == TRENDSPLIT_OK) {
        failure.status = trendsplit_columns(values, rows, 1, &first, &end, lambda, trend, 1, 0, nullptr);
    }
    if (one_sided != nullptr && failure.status == TRENDSPLIT_OK) {
        failure.status = trendsplit_columns(values, rows, 1, &first, &end, lambda, one_sided, 1, 1, nullptr);
    }
    for (std::size_t i = first; i < end && !failure; ++i) {
        failure.overflow = (trend != nullptr && (!std::isfinite(trend[i]) || !std::isfinite(values[i] - trend[i]))) ||
                           (one_sided != nullptr && i >= first + TRENDSPLIT_MIN_COUNT - 1 &&
                            (!std::isfinite(one_sided[i]) || !std::isfinite(values[i] - one_sided[i])));
    }
    return failure;
}

}  // namespace

SplitFailure split_all(const SeriesTable& table, std::vector<SplitSeries>& splits, double lambda, Sides sides) {
    const bool two_sided = sides != Sides::one_sided, one_sided = sides != Sides::two_sided;
    // Every element is written below, NaN outside the spans.
    for (SplitSeries& split : splits) {
        if (two_sided) {
            split.trend.resize(table.rows);
        }
        if (one_sided) {
            split.one_sided_trend.resize(table.rows);
        }
    }
    const GroupRows rows = group_rows(table);
    const std::size_t groups = std::max<std::size_t>(1, table.group_names.size());
    std::vector<SplitFailure> failures(splits.size() * groups);

    // One task per series and group. A group's rows are gathered, split,
    // and put back in their places.
    struct Buffers {
        std::vector<double> values, trend, one_sided_trend;
    };
    parallel_for(failures.size(), [&](std::size_t task) {
        SplitSeries& split = splits[task / groups];
        const auto group = static_cast<std::uint32_t>(task % groups);
        SplitFailure failure;
        if (!table.grouped()) {
            failure = split_series(split.series->values.data(), table.rows, two_sided ? split.trend.data() : nullptr,
                                   one_sided ? split.one_sided_trend.data() : nullptr, lambda);
        } else {
            const std::size_t begin = rows.start[group], count = rows.start[group + 1] - begin;
            Buffers gathered;
            gathered.values.resize(count);
            gathered.trend.resize(two_sided ? count : 0);
            gathered.one_sided_trend.resize(one_sided ? count : 0);
            for (std::size_t j = 0; j < count; ++j) {
                gathered.values[j] = split.series->values[rows.order[begin + j]];
            }
            failure = split_series(gathered.values.data(), count, two_sided ? gathered.trend.data() : nullptr,
                                   one_sided ? gathered.one_sided_trend.data() : nullptr, lambda);
            for (std::size_t j = 0; j < count; ++j) {
                if (two_sided) {
                    split.trend[rows.order[begin + j]] = gathered.trend[j];
                }
                if (one_sided) {
                    split.one_sided_trend[rows.order[begin + j]] = gathered.one_sided_trend[j];
                }
            }
        }
        failure.series = split.series;
        failure.group = group;
        failures[task] = failure;
    });
    for (const SplitFailure& failure : failures) {
        if (failure) {
            return failure;
        }
    }
    return {};
}
