#include "split_series.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "input_error.hpp"
#include "number_format.hpp"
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

// Finite data can still give a trend or cycle beyond the range of a double;
// the span first .. end-1 of a series' trends is checked for that.
SplitFailure check_range(const double* values, std::size_t first, std::size_t end, const double* trend,
                         const double* one_sided) {
    SplitFailure failure;
    for (std::size_t i = first; i < end && !failure; ++i) {
        failure.overflow = (trend != nullptr && (!std::isfinite(trend[i]) || !std::isfinite(values[i] - trend[i]))) ||
                           (one_sided != nullptr && i >= first + TRENDSPLIT_MIN_COUNT - 1 &&
                            (!std::isfinite(one_sided[i]) || !std::isfinite(values[i] - one_sided[i])));
    }
    return failure;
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
    return failure ? failure : check_range(values, first, end, trend, one_sided);
}


// Groups of a long table split together, so that groups of one length run
// in the library's lanes; a block's groups are gathered as the columns of a
// table, padded with NaN after each group's rows.
constexpr std::size_t kGroupsPerBlock = 384;

// The groups first .. first+count-1 of one series: gathered, split, and put
// back in their places.
SplitFailure split_groups(const GroupRows& rows, SplitSeries& split, std::size_t first, std::size_t count,
                          double lambda, Sides sides) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::size_t longest = 0;
    for (std::size_t g = first; g < first + count; ++g) {
        longest = std::max(longest, rows.start[g + 1] - rows.start[g]);
    }
    const auto height = static_cast<std::uint32_t>(longest);
    std::vector<double> values(longest * count, nan), trend(values.size()), one_sided(values.size());
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t begin = rows.start[first + k], end = rows.start[first + k + 1];
        for (std::size_t j = begin; j < end; ++j) {
            values[k * longest + (j - begin)] = split.series->values[rows.order[j]];
        }
    }
    SplitFailure failure;
    std::vector<std::uint32_t> span_first(count), span_end(count);
    std::uint32_t failed = 0;
    failure.status = trendsplit_spans(values.data(), height, static_cast<std::uint32_t>(count), span_first.data(),
                                      span_end.data(), &failed, nullptr);
    const bool two_sided = sides != Sides::one_sided, with_one_sided = sides != Sides::two_sided;
    for (const int pass : {0, 1}) {
        if (failure.status == TRENDSPLIT_OK && (pass == 0 ? two_sided : with_one_sided)) {
            failure.status = trendsplit_columns(values.data(), height, static_cast<std::uint32_t>(count),
                                                span_first.data(), span_end.data(), lambda,
                                                (pass == 0 ? trend : one_sided).data(), 1, pass, &failed);
        }
    }
    for (std::size_t k = 0; k < count && !failure; ++k) {
        const std::size_t column = k * longest;
        failure = check_range(values.data() + column, span_first[k], span_end[k],
                              two_sided ? trend.data() + column : nullptr,
                              with_one_sided ? one_sided.data() + column : nullptr);
        failed = static_cast<std::uint32_t>(k);
    }
    failure.group = static_cast<std::uint32_t>(first + failed);
    for (std::size_t k = 0; k < count && !failure; ++k) {
        const std::size_t begin = rows.start[first + k], end = rows.start[first + k + 1];
        for (std::size_t j = begin; j < end; ++j) {
            if (two_sided) {
                split.trend[rows.order[j]] = trend[k * longest + (j - begin)];
            }
            if (with_one_sided) {
                split.one_sided_trend[rows.order[j]] = one_sided[k * longest + (j - begin)];
            }
        }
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
    const std::size_t groups = table.group_names.size();
    const std::size_t blocks = table.grouped() ? (groups + kGroupsPerBlock - 1) / kGroupsPerBlock : 1;
    std::vector<SplitFailure> failures(splits.size() * blocks);

    // One task per series, or per series and block of groups.
    parallel_for(failures.size(), [&](std::size_t task) {
        SplitSeries& split = splits[task / blocks];
        SplitFailure failure;
        if (!table.grouped()) {
            failure = split_series(split.series->values.data(), table.rows, two_sided ? split.trend.data() : nullptr,
                                   one_sided ? split.one_sided_trend.data() : nullptr, lambda);
        } else {
            const std::size_t first = task % blocks * kGroupsPerBlock;
            failure = split_groups(rows, split, first, std::min(kGroupsPerBlock, groups - first), lambda, sides);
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

std::vector<Series> logarithms(const SeriesTable& table, const std::string& source) {
    std::vector<Series> logs;
    for (const Series& series : table.series) {
        Series log{series.name, series.column, series.values};
        for (std::size_t i = 0; i < table.rows; ++i) {
            if (series.values[i] <= 0.0) {
                TextCells::Cursor labels(table.texts.front().cells, i / TextCells::kBlock * TextCells::kBlock);
                std::string_view label;
                for (std::size_t k = i / TextCells::kBlock * TextCells::kBlock; k <= i; ++k) {
                    label = labels.next();
                }
                throw InputError(source + ": column " + std::to_string(series.column + 1) + " (" +
                                 printable(series.name) + "), the row labelled '" + printable(label) + "': " +
                                 format_number(series.values[i]) + " is not above 0; --log needs values above 0");
            }
            log.values[i] = std::log(series.values[i]);  // NaN, a date without a value, stays NaN
        }
        logs.push_back(std::move(log));
    }
    return logs;
}

void from_logarithms(std::vector<SplitSeries>& splits, const std::vector<Series>& logs,
                     const std::vector<Series>& originals) {
    for (std::size_t k = 0; k < splits.size(); ++k) {
        SplitSeries& split = splits[k];
        for (auto [trend, cycles] : {std::pair{&split.trend, &split.cycles},
                                     std::pair{&split.one_sided_trend, &split.one_sided_cycles}}) {
            cycles->resize(trend->size());
            for (std::size_t i = 0; i < trend->size(); ++i) {
                (*cycles)[i] = (logs[k].values[i] - (*trend)[i]) * 100.0;
                (*trend)[i] = std::exp((*trend)[i]);
            }
        }
        split.series = &originals[k];
    }
}
