#include "split_series.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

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

// Both trends of one series over its span values[first, end), written to
// trend[first, end) and one_sided[first, end) (when those are not null).
SplitFailure split_span(const double* values, std::size_t first, std::size_t end, double* trend, double* one_sided,
                        double lambda) {
    SplitFailure failure;
    const auto count = static_cast<std::uint32_t>(end - first);
    if (trend != nullptr) {
        failure.status = trendsplit(values + first, count, lambda, trend + first, 1);
    }
    if (one_sided != nullptr && failure.status == TRENDSPLIT_OK) {
        failure.status = trendsplit_one_sided(values + first, count, lambda, one_sided + first, 1);
    }
    for (std::size_t i = first; i < end && !failure; ++i) {
        failure.overflow = (trend != nullptr && (!std::isfinite(trend[i]) || !std::isfinite(values[i] - trend[i]))) ||
                           (one_sided != nullptr && i >= first + TRENDSPLIT_MIN_COUNT - 1 &&
                            (!std::isfinite(one_sided[i]) || !std::isfinite(values[i] - one_sided[i])));
    }
    return failure;
}

// The span of a series: from its first to past its last value that is not NaN.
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

}  // namespace

SplitFailure split_all(const SeriesTable& table, std::vector<SplitSeries>& splits, double lambda, Sides sides) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const bool two_sided = sides != Sides::one_sided, one_sided = sides != Sides::two_sided;
    // Every element is written below: by the library inside a span, as NaN
    // outside it.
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
    const std::size_t tasks = splits.size() * groups;
    std::vector<SplitFailure> failures(tasks);

    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        std::vector<double> values, trend, one_sided_trend;  // one group's, gathered
        for (std::size_t task = next++; task < tasks; task = next++) {
            SplitSeries& split = splits[task / groups];
            const auto group = static_cast<std::uint32_t>(task % groups);
            SplitFailure failure;
            if (!table.grouped()) {
                const double* data = split.series->values.data();
                const auto [first, end] = span_of(data, table.rows);
                for (Observations* trend_part : {&split.trend, &split.one_sided_trend}) {
                    if (!trend_part->empty()) {
                        std::fill(trend_part->begin(), trend_part->begin() + first, nan);
                        std::fill(trend_part->begin() + end, trend_part->end(), nan);
                    }
                }
                failure = split_span(data, first, end, two_sided ? split.trend.data() : nullptr,
                                     one_sided ? split.one_sided_trend.data() : nullptr, lambda);
            } else {
                const std::size_t begin = rows.start[group], count = rows.start[group + 1] - begin;
                values.resize(count);
                trend.assign(count, nan);
                one_sided_trend.assign(count, nan);
                for (std::size_t j = 0; j < count; ++j) {
                    values[j] = split.series->values[rows.order[begin + j]];
                }
                const auto [first, end] = span_of(values.data(), count);
                failure = split_span(values.data(), first, end, two_sided ? trend.data() : nullptr,
                                     one_sided ? one_sided_trend.data() : nullptr, lambda);
                for (std::size_t j = 0; j < count; ++j) {
                    if (two_sided) {
                        split.trend[rows.order[begin + j]] = trend[j];
                    }
                    if (one_sided) {
                        split.one_sided_trend[rows.order[begin + j]] = one_sided_trend[j];
                    }
                }
            }
            failure.series = split.series;
            failure.group = group;
            failures[task] = failure;
        }
    };
    const std::size_t thread_count = std::min<std::size_t>(tasks, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < thread_count; ++t) {
        threads.emplace_back(worker);
    }
    worker();
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const SplitFailure& failure : failures) {
        if (failure) {
            return failure;
        }
    }
    return {};
}
