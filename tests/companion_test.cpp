// The companion library's contract: tables against one library call per
// series, every argument check, the spans, and the rule for weights.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <chrono>
#include <iostream>
#include <iterator>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "loaded_library.hpp"
#include "reference.hpp"
#include "trendsplit_companion.h"

namespace {

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kSentinel = -7.25;

// What one library call on the span alone gives, NaN outside it.
std::vector<double> expected_column(const double* values, std::uint32_t rows, std::uint32_t first, std::uint32_t end,
                                    double lambda, std::int32_t want_trend, bool one_sided) {
    std::vector<double> out(rows, kNan);
    const std::int32_t status =
        one_sided ? trendsplit_one_sided(values + first, end - first, lambda, out.data() + first, want_trend)
                  : trendsplit_symbol()(values + first, end - first, lambda, out.data() + first, want_trend);
    EXPECT_EQ(status, TRENDSPLIT_OK);
    return out;
}

// A table with random spans: each column a wavy series with NaN before and
// after its span.
struct Table {
    std::uint32_t rows, columns;
    std::vector<double> values;
    std::vector<std::uint32_t> first, end;
};

// Spans of any length, or (with `lengths` > 0) of that many lengths only,
// so that many columns share a length and run in lanes.
Table random_table(std::uint32_t rows, std::uint32_t columns, std::mt19937& random, std::uint32_t lengths = 0) {
    Table table{rows, columns, std::vector<double>(std::size_t{rows} * columns, kNan), {}, {}};
    std::vector<std::uint32_t> few;
    for (std::uint32_t k = 0; k < lengths; ++k) {
        few.push_back(std::uniform_int_distribution<std::uint32_t>(TRENDSPLIT_MIN_COUNT, rows)(random));
    }
    for (std::uint32_t c = 0; c < columns; ++c) {
        std::uniform_int_distribution<std::uint32_t> length(TRENDSPLIT_MIN_COUNT, rows);
        const std::uint32_t count = few.empty() ? length(random) : few[random() % few.size()];
        const std::uint32_t first = std::uniform_int_distribution<std::uint32_t>(0, rows - count)(random);
        const std::vector<double> series = reference::wavy_series(count, random());
        std::copy(series.begin(), series.end(), table.values.begin() + std::size_t{c} * rows + first);
        table.first.push_back(first);
        table.end.push_back(first + count);
    }
    return table;
}

// Where TRENDSPLIT_KERNEL names a kernel (the per-kernel entries in
// tests/CMakeLists.txt), the library must run that one: a table test on
// another kernel would prove nothing about the kernel named.
testing::AssertionResult runs_the_kernel_named() {
    const char* wanted = std::getenv("TRENDSPLIT_KERNEL");
    if (wanted == nullptr || std::string(wanted) == trendsplit_kernel()) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "TRENDSPLIT_KERNEL names the " << wanted << " kernel, but the library runs "
                                       << trendsplit_kernel();
}

// Run once per kernel that the processor has (TRENDSPLIT_KERNEL names it;
// see tests/CMakeLists.txt).
TEST(Columns, EveryColumnIsWhatOneCallOnItsSpanGives) {
    ASSERT_TRUE(runs_the_kernel_named());
    std::mt19937 random(20);
    const double weights[] = {0.0, 6.25, 1600.0, 129600.0, 1e15, -0.5};
    int compared = 0;
    struct Shape {
        std::uint32_t columns, lengths;
    };
    // One column; a few; more than the widest kernel's lanes (32), of any
    // length or of two or three lengths, so that every kernel runs full
    // lanes and leftovers.
    const Shape shapes[] = {{1, 0}, {2, 1}, {5, 0}, {17, 0}, {40, 1}, {75, 2}, {150, 3}};
    for (const std::uint32_t rows : {6u, 7u, 11u, 64u, 301u}) {
        for (const Shape& shape : shapes) {
            const std::uint32_t columns = shape.columns;
            const Table table = random_table(rows, columns, random, shape.lengths);
            std::vector<std::uint32_t> first(columns), end(columns);
            ASSERT_EQ(trendsplit_spans(table.values.data(), rows, columns, first.data(), end.data(), nullptr, nullptr),
                      TRENDSPLIT_OK);
            ASSERT_EQ(first, table.first);
            ASSERT_EQ(end, table.end);
            for (const double lambda : weights) {
                for (const std::int32_t want_trend : {0, 1}) {
                    for (const bool one_sided : {false, true}) {
                        for (const bool in_place : {false, true}) {
                            SCOPED_TRACE(testing::Message() << rows << " x " << columns << ", lambda " << lambda
                                                            << ", trend " << want_trend << ", one-sided " << one_sided
                                                            << ", in place " << in_place);
                            std::vector<double> out = in_place ? table.values : std::vector<double>(table.values.size(), kSentinel);
                            const double* source = in_place ? out.data() : table.values.data();
                            ASSERT_EQ(trendsplit_columns(source, rows, columns, first.data(), end.data(), lambda,
                                                         out.data(), want_trend, one_sided, nullptr),
                                      TRENDSPLIT_OK);
                            for (std::uint32_t c = 0; c < columns; ++c) {
                                const double* column = table.values.data() + std::size_t{c} * rows;
                                const std::vector<double> expected =
                                    expected_column(column, rows, first[c], end[c], lambda, want_trend, one_sided);
                                ASSERT_TRUE(reference::same_bits(
                                    std::vector<double>(out.begin() + std::size_t{c} * rows,
                                                        out.begin() + std::size_t{c + 1} * rows),
                                    expected))
                                    << "column " << c;
                                ++compared;
                            }
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 0);
}

// A soak for a bounded time (TRENDSPLIT_SOAK_SECONDS, 4 by default), run
// once per kernel: random tables of short and long series, column-ordered
// through trendsplit_columns() and side by side through
// trendsplit_split_rows(), every column against one library call on its span.
TEST(Columns, SoakAgainstOneCallPerColumn) {
    ASSERT_TRUE(runs_the_kernel_named());
    const char* seconds_text = std::getenv("TRENDSPLIT_SOAK_SECONDS");
    const double seconds = seconds_text != nullptr ? std::atof(seconds_text) : 4.0;
    const auto stop = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const std::uint32_t initial = std::random_device{}();
    std::mt19937 random(initial);
    const double weights[] = {0.0, 6.25, 1600.0, 129600.0, 1e9};
    std::uint64_t compared = 0;
    while (std::chrono::steady_clock::now() < stop) {
        const bool long_series = random() % 8 == 0;
        const std::uint32_t rows = long_series ? 2000 + random() % 3000 : TRENDSPLIT_MIN_COUNT + random() % 400;
        const std::uint32_t columns = 1 + random() % (long_series ? 40 : 300);
        const std::uint32_t lengths = random() % 4;
        const double lambda = weights[random() % std::size(weights)];
        const std::int32_t want_trend = static_cast<std::int32_t>(random() % 2);
        const Table table = random_table(rows, columns, random, lengths);
        const unsigned seed = static_cast<unsigned>(random());
        SCOPED_TRACE(testing::Message() << rows << " x " << columns << ", lambda " << lambda << ", soak seed "
                                        << initial);
        std::vector<double> out(table.values.size(), kSentinel);
        ASSERT_EQ(trendsplit_columns(table.values.data(), rows, columns, table.first.data(), table.end.data(), lambda,
                                     out.data(), want_trend, 0, nullptr),
                  TRENDSPLIT_OK);
        // Side by side, every row a value in half the tables (the lanes
        // where the columns lie), spans as drawn in the others.
        const bool full = random() % 2 == 0;
        std::vector<double> rows_table(table.values.size()), trend(table.values.size()), cycle(table.values.size());
        for (std::uint32_t c = 0; c < columns; ++c) {
            const std::vector<double> whole = reference::wavy_series(rows, seed + c);
            for (std::uint32_t i = 0; i < rows; ++i) {
                rows_table[std::size_t{i} * columns + c] = full ? whole[i] : table.values[std::size_t{c} * rows + i];
            }
        }
        std::vector<std::uint32_t> first(columns), end(columns);
        ASSERT_EQ(trendsplit_split_rows(rows_table.data(), rows, columns, columns, lambda, 0, trend.data(),
                                        cycle.data(), first.data(), end.data(), nullptr, nullptr, 0),
                  TRENDSPLIT_OK);
        std::vector<double> column(rows);
        for (std::uint32_t c = 0; c < columns; ++c) {
            const std::vector<double> expected = expected_column(table.values.data() + std::size_t{c} * rows, rows,
                                                                 table.first[c], table.end[c], lambda, want_trend,
                                                                 false);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.begin() + std::size_t{c} * rows,
                                   [](double a, double b) { return reference::same_bits(a, b); }))
                << "column " << c;
            for (std::uint32_t i = 0; i < rows; ++i) {
                column[i] = rows_table[std::size_t{i} * columns + c];
            }
            for (const std::int32_t part : {0, 1}) {
                const std::vector<double> alone = expected_column(column.data(), rows, first[c], end[c], lambda, part,
                                                                  false);
                for (std::uint32_t i = 0; i < rows; ++i) {
                    ASSERT_TRUE(reference::same_bits((part == 1 ? trend : cycle)[std::size_t{i} * columns + c],
                                                     alone[i]))
                        << "side by side, column " << c << " row " << i << " part " << part;
                }
            }
            compared += 3 * std::uint64_t{rows};
        }
    }
    std::cout << "compared " << compared << " values with the " << trendsplit_kernel() << " kernel in " << seconds
              << " s\n";
    EXPECT_GT(compared, 0u);
}

struct BadColumns {
    const char* name;
    std::uint32_t rows;
    std::vector<std::uint32_t> first, end;
    std::int32_t status;
    std::uint32_t failed;
};

TEST(Columns, ArgumentsAreCheckedBeforeAnythingIsWritten) {
    const std::vector<BadColumns> cases = {
        {"end past the rows", 20, {0, 0, 0}, {20, 21, 20}, TRENDSPLIT_BAD_ARGUMENT, 1},
        {"first after end", 20, {0, 0, 9}, {20, 20, 8}, TRENDSPLIT_BAD_ARGUMENT, 2},
        {"short span", 20, {0, 3, 0}, {20, 8, 20}, TRENDSPLIT_TOO_SHORT, 1},
        {"empty span", 20, {4, 0, 0}, {4, 20, 20}, TRENDSPLIT_TOO_SHORT, 0},
        {"bad span after a short one", 20, {0, 0, 0}, {20, 5, 30}, TRENDSPLIT_TOO_SHORT, 1},
    };
    for (const BadColumns& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> table(std::size_t{c.rows} * 3, 1.0);
        std::vector<double> out(table.size(), kSentinel);
        std::uint32_t failed = 99;
        EXPECT_EQ(trendsplit_columns(table.data(), c.rows, 3, c.first.data(), c.end.data(), 1600.0, out.data(), 1, 0,
                                     &failed),
                  c.status);
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(trendsplit_columns(table.data(), c.rows, 3, c.first.data(), c.end.data(), 1600.0, out.data(), 1, 1,
                                     nullptr),
                  c.status);
        for (const double value : out) {
            ASSERT_EQ(value, kSentinel);
        }
    }
    const std::vector<std::uint32_t> first(2, 0), end(2, 10);
    std::vector<double> table(20, 1.0);
    std::uint32_t failed = 99;
    EXPECT_EQ(trendsplit_columns(nullptr, 10, 2, first.data(), end.data(), 1.0, table.data(), 1, 0, &failed),
              TRENDSPLIT_BAD_ARGUMENT);
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(trendsplit_columns(table.data(), 10, 2, nullptr, end.data(), 1.0, table.data(), 1, 0, nullptr),
              TRENDSPLIT_BAD_ARGUMENT);
    EXPECT_EQ(trendsplit_columns(table.data(), 10, 2, first.data(), end.data(), 1.0, nullptr, 1, 0, nullptr),
              TRENDSPLIT_BAD_ARGUMENT);
    EXPECT_EQ(trendsplit_columns(nullptr, 10, 0, nullptr, nullptr, 1.0, nullptr, 1, 0, nullptr), TRENDSPLIT_OK);
}

TEST(Columns, ZeroPivotLeavesACopyOfTheSpanAndNothingElse) {
    // The pivots depend on the weight and the length alone. Under 1e16 the
    // end rows of every length meet a zero pivot, so the first column
    // fails; its span ends before the last row, so that a copy reaching past
    // the span shows.
    const std::uint32_t rows = 40, first = 2, end = 33;
    // A few columns, filtered one by one, and many of one length, in lanes.
    for (const std::uint32_t columns : {4u, 70u})
    for (const std::int32_t one_sided : {0, 1}) {
        SCOPED_TRACE(std::to_string(columns) + " columns, one-sided " + std::to_string(one_sided));
        std::vector<double> values(std::size_t{rows} * columns, kNan);
        for (std::uint32_t c = 0; c < columns; ++c) {
            const std::vector<double> series = reference::wavy_series(end - first, c + 1);
            std::copy(series.begin(), series.end(), values.begin() + std::size_t{c} * rows + first);
        }
        const std::vector<std::uint32_t> firsts(columns, first), ends(columns, end);
        std::vector<double> out(values.size(), kSentinel);
        std::uint32_t failed = 99;
        EXPECT_EQ(trendsplit_columns(values.data(), rows, columns, firsts.data(), ends.data(), 1e16, out.data(), 0,
                                     one_sided, &failed),
                  TRENDSPLIT_ZERO_PIVOT);
        EXPECT_EQ(failed, 0u);
        for (std::uint32_t i = 0; i < out.size(); ++i) {
            const bool in_span = i >= first && i < end;
            EXPECT_TRUE(reference::same_bits(out[i], in_span ? values[i] : kSentinel)) << "element " << i;
        }
    }
}

// Run by the per-kernel entries alone (tests/kernel_entry.sh), which set
// TRENDSPLIT_KERNEL only where the processor runs the kernel: the kernel
// named must be the one used, or the entry tests another.
TEST(KernelEntry, TheKernelNamedIsTheOneUsed) {
    const char* wanted = std::getenv("TRENDSPLIT_KERNEL");
    ASSERT_NE(wanted, nullptr) << "run through tests/kernel_entry.sh, which names the kernel";
    EXPECT_EQ(std::string(trendsplit_kernel()), wanted);
}

TEST(Spans, LeadingAndTrailingNanAreNotData) {
    struct Case {
        const char* name;
        std::vector<double> column;
        std::int32_t status;
        std::uint32_t first, end, row;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {"whole", {1, 2, 3, 4, 5, 6}, TRENDSPLIT_OK, 0, 6, 0},
        {"leading and trailing", {kNan, kNan, 1, 2, 3, 4, 5, 6, kNan}, TRENDSPLIT_OK, 2, 8, 0},
        {"NaN inside", {kNan, 1, 2, kNan, kNan, 4, 5, 6, 7}, TRENDSPLIT_NOT_FINITE, 0, 0, 3},
        {"infinity at an end", {1, 2, 3, 4, 5, 6, -inf}, TRENDSPLIT_NOT_FINITE, 0, 0, 6},
        {"too short", {kNan, 1, 2, 3, 4, 5, kNan}, TRENDSPLIT_TOO_SHORT, 0, 0, 0},
        {"no values", {kNan, kNan, kNan, kNan, kNan, kNan, kNan}, TRENDSPLIT_TOO_SHORT, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The column stands second, after a good one, so that the column
        // reported is seen to be the right one.
        const auto rows = static_cast<std::uint32_t>(c.column.size());
        std::vector<double> table(rows, 1.0);
        table.insert(table.end(), c.column.begin(), c.column.end());
        std::uint32_t first[2] = {99, 99}, end[2] = {99, 99}, column = 99, row = 99;
        EXPECT_EQ(trendsplit_spans(table.data(), rows, 2, first, end, &column, &row), c.status);
        EXPECT_EQ(first[0], 0u);
        if (c.status == TRENDSPLIT_OK) {
            EXPECT_EQ(first[1], c.first);
            EXPECT_EQ(end[1], c.end);
        } else {
            EXPECT_EQ(column, 1u);
            EXPECT_EQ(first[1], 99u);
        }
        if (c.status == TRENDSPLIT_NOT_FINITE) {
            EXPECT_EQ(row, c.row);
        }
        EXPECT_EQ(trendsplit_spans(table.data(), rows, 2, first, end, nullptr, nullptr), c.status);
    }
    std::uint32_t first = 0, end = 0;
    EXPECT_EQ(trendsplit_spans(nullptr, 6, 1, &first, &end, nullptr, nullptr), TRENDSPLIT_BAD_ARGUMENT);
    EXPECT_EQ(trendsplit_spans(nullptr, 6, 0, nullptr, nullptr, nullptr, nullptr), TRENDSPLIT_OK);
}

TEST(OneSidedFailure, LeavesACopyOfTheSeriesInPlaceAndApart) {
    const std::vector<double> y = reference::wavy_series(30, 5);
    for (const double lambda : {-1.0, 1e16}) {
        SCOPED_TRACE(lambda);
        std::vector<double> apart(y.size(), kSentinel);
        EXPECT_EQ(trendsplit_one_sided(y.data(), 30, lambda, apart.data(), 1), TRENDSPLIT_ZERO_PIVOT);
        EXPECT_TRUE(reference::same_bits(apart, y));
        std::vector<double> in_place = y;
        EXPECT_EQ(trendsplit_one_sided(in_place.data(), 30, lambda, in_place.data(), 0), TRENDSPLIT_ZERO_PIVOT);
        EXPECT_TRUE(reference::same_bits(in_place, y));
    }
}

TEST(Workspace, SameBitsAndStatusesAsTheLibrary) {
    const double weights[] = {0.0, 6.25, 1600.0, 1e15, -0.5, -1.0, 1e16, std::nan("")};
    std::vector<double> workspace(trendsplit_workspace_size(4097), 123.0);
    for (const std::uint32_t n : {6u, 7u, 40u, 203u, 4097u}) {
        const std::vector<double> y = reference::wavy_series(n, n);
        for (const double lambda : weights) {
            for (const std::int32_t want_trend : {0, 1}) {
                for (const bool in_place : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "n " << n << ", lambda " << lambda << ", trend " << want_trend
                                                    << ", in place " << in_place);
                    std::vector<double> expected(n, kSentinel), got = in_place ? y : std::vector<double>(n, kSentinel);
                    const std::int32_t status = trendsplit_symbol()(y.data(), n, lambda, expected.data(), want_trend);
                    ASSERT_EQ(trendsplit_in_workspace(in_place ? got.data() : y.data(), n, lambda, got.data(),
                                                      want_trend, workspace.data()),
                              status);
                    ASSERT_TRUE(reference::same_bits(got, expected));
                }
            }
        }
    }
    std::vector<double> y(8, 1.0), out(8, kSentinel);
    EXPECT_EQ(trendsplit_workspace_size(5), 0u);
    EXPECT_EQ(trendsplit_workspace_size(8), 24u);
    EXPECT_EQ(trendsplit_in_workspace(y.data(), 5, 1.0, out.data(), 1, nullptr), TRENDSPLIT_TOO_SHORT);
    EXPECT_EQ(trendsplit_in_workspace(y.data(), 8, 1.0, out.data(), 1, nullptr), TRENDSPLIT_BAD_ARGUMENT);
    EXPECT_EQ(out, std::vector<double>(8, kSentinel));
}

TEST(WeightRule, OneRuleForEveryFrontEnd) {
    struct Case {
        double lambda;
        const char* problem;  // the start of the text, or null when accepted
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.0, nullptr},
        {-0.0, nullptr},
        {1600.0, nullptr},
        {TRENDSPLIT_MAX_WEIGHT, nullptr},
        {std::nextafter(TRENDSPLIT_MAX_WEIGHT, inf), "is above 1e15"},
        {inf, "is above 1e15"},
        {-1e-300, "is negative; the weight must be a finite number from 0 to 1e15"},
        {-inf, "is negative"},
        {kNan, "is not a number"},
    };
    for (const Case& c : cases) {
        const char* problem = trendsplit_weight_problem(c.lambda);
        if (c.problem == nullptr) {
            EXPECT_EQ(problem, nullptr) << c.lambda;
        } else {
            ASSERT_NE(problem, nullptr) << c.lambda;
            EXPECT_EQ(std::string(problem).rfind(c.problem, 0), 0u) << problem;
        }
    }
}

TEST(WeightRule, FourthPowerRuleAndItsLimit) {
    EXPECT_EQ(trendsplit_frequency_weight(1), 6.25);
    EXPECT_EQ(trendsplit_frequency_weight(4), 1600.0);
    EXPECT_EQ(trendsplit_frequency_weight(12), 129600.0);
    EXPECT_EQ(trendsplit_weight_problem(trendsplit_frequency_weight(TRENDSPLIT_MAX_FREQUENCY)), nullptr);
    // The limit is the largest frequency whose weight is accepted.
    const double next = static_cast<double>(TRENDSPLIT_MAX_FREQUENCY + 1) / 4.0;
    EXPECT_NE(trendsplit_weight_problem(1600.0 * ((next * next) * (next * next))), nullptr);
    EXPECT_TRUE(std::isnan(trendsplit_frequency_weight(0)));
    EXPECT_TRUE(std::isnan(trendsplit_frequency_weight(TRENDSPLIT_MAX_FREQUENCY + 1)));
}

// The whole split checks every column before it writes anything: on a
// refusal both outputs keep what they held, and failed names the place.
TEST(Split, RefusalsWriteNothing) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<double> second;  // the second of two columns; the first is good
        std::uint32_t options;
        std::int32_t status;
        std::uint32_t failed_row;  // or the count of values, for a short column
    };
    const std::vector<Case> cases = {
        {"NaN inside", {1, 2, kNan, 4, 5, 6, 7, 8}, 0, TRENDSPLIT_NOT_FINITE, 2},
        {"infinity at the end", {1, 2, 3, 4, 5, 6, 7, inf}, 0, TRENDSPLIT_NOT_FINITE, 7},
        {"five values", {kNan, 1, 2, 3, 4, 5, kNan, kNan}, 0, TRENDSPLIT_TOO_SHORT, 5},
        {"zero under the logarithm", {1, 2, 3, 0, 5, 6, 7, 8}, TRENDSPLIT_LOG, TRENDSPLIT_NOT_POSITIVE, 3},
        {"negative under the logarithm", {kNan, 2, -3, 4, 5, 6, 7, 8}, TRENDSPLIT_LOG, TRENDSPLIT_NOT_POSITIVE, 2},
        {"unknown option", {1, 2, 3, 4, 5, 6, 7, 8}, 8, TRENDSPLIT_BAD_ARGUMENT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> table = {1, 3, 2, 5, 4, 6, 7, 9};
        table.insert(table.end(), c.second.begin(), c.second.end());
        std::vector<double> trend(table.size(), kSentinel), cycle(table.size(), kSentinel);
        std::uint32_t first[2], end[2], failed[2] = {99, 99};
        EXPECT_EQ(trendsplit_split(table.data(), 8, 2, 1600.0, c.options, trend.data(), cycle.data(), first, end,
                                   failed, nullptr, 0),
                  c.status);
        if (c.status != TRENDSPLIT_BAD_ARGUMENT) {
            EXPECT_EQ(failed[0], 1u);
            EXPECT_EQ(failed[1], c.failed_row);
        }
        for (std::size_t i = 0; i < table.size(); ++i) {
            EXPECT_TRUE(reference::same_bits(trend[i], kSentinel) && reference::same_bits(cycle[i], kSentinel));
        }
    }
    // Outputs that may not overlap as given: the trend in place with the
    // cycle asked for too, and one array for both.
    std::vector<double> table = {1, 3, 2, 5, 4, 6, 7, 9}, other(8);
    std::uint32_t first, end;
    EXPECT_EQ(trendsplit_split(table.data(), 8, 1, 1600.0, 0, table.data(), other.data(), &first, &end, nullptr,
                               nullptr, 0),
              TRENDSPLIT_BAD_ARGUMENT);
    EXPECT_EQ(trendsplit_split(table.data(), 8, 1, 1600.0, 0, other.data(), other.data(), &first, &end, nullptr,
                               nullptr, 0),
              TRENDSPLIT_BAD_ARGUMENT);
    EXPECT_EQ(trendsplit_split(nullptr, 8, 1, 1600.0, 0, other.data(), nullptr, &first, &end, nullptr, nullptr, 0),
              TRENDSPLIT_BAD_ARGUMENT);
}

// An output may be the table itself, or share no value with it nor with the
// other output: any other overlap is refused before anything is written,
// for columns one after the other and for series side by side (where rows
// of one array may lie between rows of another).
TEST(Split, OutputsThatShareValuesAreRefused) {
    const std::uint32_t rows = 12, columns = 3;
    // One block holding the table, then room for the outputs at any offset.
    std::vector<double> memory(6 * rows * columns, kSentinel);
    double* const table = memory.data();
    for (std::uint32_t i = 0; i < rows * columns; ++i) {
        table[i] = std::sin(0.3 * i) + 0.1 * i;
    }
    const double* const end_of_table = table + rows * columns;
    char* const bytes = reinterpret_cast<char*>(memory.data());
    const struct {
        const char* name;
        std::ptrdiff_t trend, cycle;  // offsets in doubles from the table; -1 for none
        std::int32_t status;
    } cases[] = {
        {"trend one value into the table", 1, -1, TRENDSPLIT_BAD_ARGUMENT},
        {"cycle three values into the table", -1, 3, TRENDSPLIT_BAD_ARGUMENT},
        {"trend ending on the table's first value", -(std::ptrdiff_t{rows} * columns - 1), -1,
         TRENDSPLIT_BAD_ARGUMENT},
        {"trend on the table's last value", rows * columns - 1, -1, TRENDSPLIT_BAD_ARGUMENT},
        {"trend and cycle one value apart", rows * columns, rows * columns + 1, TRENDSPLIT_BAD_ARGUMENT},
        {"trend in place", 0, -1, TRENDSPLIT_OK},
        {"cycle in place", -1, 0, TRENDSPLIT_OK},
        {"both right after the table", rows * columns, 2 * rows * columns, TRENDSPLIT_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A trend before the table lies in a copy of the block, shifted.
        std::vector<double> shifted(memory.size() + rows * columns, kSentinel);
        const bool before = c.trend < 0 && c.trend != -1;
        double* const base = before ? shifted.data() + rows * columns : table;
        if (before) {
            std::copy(static_cast<const double*>(table), end_of_table, base);
        }
        const std::vector<double> saved(base, base + rows * columns);
        double* const trend = c.trend == -1 ? nullptr : base + c.trend;
        double* const cycle = c.cycle == -1 ? nullptr : base + c.cycle;
        std::uint32_t first[columns], end[columns], failed[2];
        EXPECT_EQ(trendsplit_split(base, rows, columns, 1600.0, 0, trend, cycle, first, end, failed, nullptr, 0),
                  c.status);
        if (c.status != TRENDSPLIT_OK) {
            EXPECT_TRUE(reference::same_bits(std::vector<double>(base, base + rows * columns), saved));
        }
        std::copy(saved.begin(), saved.end(), base);
    }
    // Four bytes into the table's values, which no whole number of doubles
    // reaches.
    double* const misaligned = reinterpret_cast<double*>(bytes + 4);
    std::uint32_t first[columns], end[columns];
    EXPECT_EQ(trendsplit_split(table, rows, columns, 1600.0, 0, misaligned, nullptr, first, end, nullptr, nullptr, 0),
              TRENDSPLIT_BAD_ARGUMENT);
    // Side by side, rows 2 * columns apart: the trend between the table's
    // rows shares no value; one value over, it shares one.
    std::vector<double> wide(2 * rows * columns + 2 * columns, kSentinel);
    for (std::uint32_t i = 0; i < rows; ++i) {
        for (std::uint32_t c = 0; c < columns; ++c) {
            wide[i * 2 * columns + c] = table[c * rows + i];
        }
    }
    std::vector<double> expected(rows * columns);
    ASSERT_EQ(trendsplit_split(table, rows, columns, 1600.0, 0, expected.data(), nullptr, first, end, nullptr, nullptr,
                               0),
              TRENDSPLIT_OK);
    EXPECT_EQ(trendsplit_split_rows(wide.data(), rows, columns, 2 * columns, 1600.0, 0, wide.data() + columns,
                                    nullptr, first, end, nullptr, nullptr, 0),
              TRENDSPLIT_OK);
    for (std::uint32_t i = 0; i < rows; ++i) {
        for (std::uint32_t c = 0; c < columns; ++c) {
            EXPECT_TRUE(reference::same_bits(wide[i * 2 * columns + columns + c], expected[c * rows + i]));
        }
    }
    for (const std::ptrdiff_t offset : {std::ptrdiff_t{columns - 1}, std::ptrdiff_t{columns + 1},
                                        std::ptrdiff_t{2 * columns * (rows - 1)}}) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(trendsplit_split_rows(wide.data(), rows, columns, 2 * columns, 1600.0, 0, wide.data() + offset,
                                        nullptr, first, end, nullptr, nullptr, 0),
                  TRENDSPLIT_BAD_ARGUMENT);
    }
}

// In place, a weight that makes a system singular is found before anything
// is written: the table stays as it was, for each part and side.
TEST(Split, InPlaceZeroPivotLeavesTheTable) {
    const std::vector<double> series = reference::wavy_series(50, 7);
    for (const std::uint32_t options : {0u, 1u, 2u, 3u})
    for (const bool trend_part : {true, false}) {
        std::vector<double> table = series;
        std::uint32_t first, end, failed[2] = {99, 99};
        for (double& value : table) {
            value = std::fabs(value) + 1.0;  // above 0, for the logarithm
        }
        const std::vector<double> before = table;
        EXPECT_EQ(trendsplit_split(table.data(), 50, 1, 1e16, options, trend_part ? table.data() : nullptr,
                                   trend_part ? nullptr : table.data(), &first, &end, failed, nullptr, 0),
                  TRENDSPLIT_ZERO_PIVOT);
        EXPECT_EQ(failed[0], 0u);
        EXPECT_TRUE(reference::same_bits(table, before)) << "options " << options;
    }
}

// Both parts from one call, each bit for bit the library's: the trend one
// call, the cycle y minus it (as the library forms it), whatever workspace
// is lent, too small or none.
TEST(Split, BothPartsAreTheLibrarysWithAnyWorkspace) {
    const std::vector<double> series = reference::wavy_series(300, 11);
    const std::vector<double> trend = expected_column(series.data(), 300, 0, 300, 1600.0, 1, false);
    const std::vector<double> cycle = expected_column(series.data(), 300, 0, 300, 1600.0, 0, false);
    const std::uint64_t enough = trendsplit_split_workspace_size(300, 1, 0);
    ASSERT_EQ(enough, 900u);  // trendsplit_workspace_size(300): one column is filtered alone
    std::vector<double> lent(enough);
    for (const std::uint64_t size : {std::uint64_t{0}, enough - 1, enough}) {
        std::vector<double> t(300), c(300);
        std::uint32_t first, end;
        ASSERT_EQ(trendsplit_split(series.data(), 300, 1, 1600.0, 0, t.data(), c.data(), &first, &end, nullptr,
                                   size ? lent.data() : nullptr, size),
                  TRENDSPLIT_OK);
        EXPECT_TRUE(reference::same_bits(t, trend) && reference::same_bits(c, cycle)) << "workspace " << size;
    }
}

// A table with its series side by side, rows `stride` apart (a block of a
// wider table), split by rows, with each kernel: every column and part one
// call on its span,
// each refusal naming its column across the blocks and writing nothing, and
// in place a singular system found before anything is written.
TEST(SplitRows, SideBySideIsTheSplitOfEachColumn) {
    constexpr std::uint32_t kRows = 40, kColumns = 230, kStride = 233;  // three blocks of columns
    std::vector<double> table(std::size_t{kRows} * kStride, -1.0);
    std::vector<std::vector<double>> columns(kColumns);
    for (std::uint32_t c = 0; c < kColumns; ++c) {
        columns[c] = reference::wavy_series(kRows, c + 1);
        for (double& value : columns[c]) {
            value = std::fabs(value) + 1.0;
        }
        // The middle block's spans of several lengths; the first and the
        // last block plain (every row a value), which run where they lie.
        const bool middle = c >= TRENDSPLIT_LANE_BLOCK && c < 2 * TRENDSPLIT_LANE_BLOCK;
        for (std::uint32_t i = 0; middle && i < 1 + c % 5; ++i) {
            columns[c][i] = kNan;
        }
        for (std::uint32_t i = 0; i < kRows; ++i) {
            table[std::size_t{i} * kStride + c] = columns[c][i];
        }
    }
    // Each part alone as well as both: the lanes write the trend, or the
    // cycle where only the cycle is asked for.
    const struct {
        bool trend, cycle;
    } parts[] = {{true, true}, {true, false}, {false, true}};
    for (const std::uint32_t options : {0u, std::uint32_t{TRENDSPLIT_LOG}, std::uint32_t{TRENDSPLIT_ONE_SIDED}}) {
        for (const auto& part : parts) {
            SCOPED_TRACE(testing::Message() << "options " << options << ", trend " << part.trend << ", cycle "
                                            << part.cycle);
            std::vector<double> trend(table.size(), kSentinel), cycle(table.size(), kSentinel), column_trend(kRows),
                column_cycle(kRows);
            std::vector<std::uint32_t> first(kColumns), end(kColumns);
            ASSERT_EQ(trendsplit_split_rows(table.data(), kRows, kColumns, kStride, 1600.0, options,
                                            part.trend ? trend.data() : nullptr, part.cycle ? cycle.data() : nullptr,
                                            first.data(), end.data(), nullptr, nullptr, 0),
                      TRENDSPLIT_OK);
            for (std::uint32_t c = 0; c < kColumns; ++c) {
                std::uint32_t one_first, one_end;
                ASSERT_EQ(trendsplit_split(columns[c].data(), kRows, 1, 1600.0, options, column_trend.data(),
                                           column_cycle.data(), &one_first, &one_end, nullptr, nullptr, 0),
                          TRENDSPLIT_OK);
                EXPECT_EQ(first[c], one_first);
                for (std::uint32_t i = 0; i < kRows; ++i) {
                    const std::size_t at = std::size_t{i} * kStride + c;
                    ASSERT_TRUE(reference::same_bits(trend[at], part.trend ? column_trend[i] : kSentinel) &&
                                reference::same_bits(cycle[at], part.cycle ? column_cycle[i] : kSentinel))
                        << "column " << c << " row " << i;
                }
            }
            for (std::uint32_t c = kColumns; c < kStride; ++c) {
                EXPECT_TRUE(reference::same_bits(trend[c], kSentinel) &&
                            reference::same_bits(cycle[c], kSentinel));  // beyond the columns: untouched
            }
        }
    }
    // Refusals in any block, at any place within a group of columns that
    // a check may read together, name the column in the whole table.
    const struct {
        const char* name;
        std::uint32_t column, row;
        double value;
        std::uint32_t options;
        std::int32_t status;
        std::uint32_t failed_row;
    } refusals[] = {
        {"NaN inside", 200, 20, kNan, 0, TRENDSPLIT_NOT_FINITE, 20},
        {"NaN inside the first column", 0, 3, kNan, 0, TRENDSPLIT_NOT_FINITE, 3},
        {"NaN inside the second column", 1, 20, kNan, 0, TRENDSPLIT_NOT_FINITE, 20},
        {"NaN inside the seventh column", 6, 38, kNan, 0, TRENDSPLIT_NOT_FINITE, 38},
        {"infinity inside the tenth column", 9, 1, std::numeric_limits<double>::infinity(), 0,
         TRENDSPLIT_NOT_FINITE, 1},
        {"NaN inside the last column of the first block", TRENDSPLIT_LANE_BLOCK - 1, 17, kNan, 0,
         TRENDSPLIT_NOT_FINITE, 17},
        {"NaN inside the last column", kColumns - 1, 22, kNan, 0, TRENDSPLIT_NOT_FINITE, 22},
        {"five values", 200, 5, kNan, 0, TRENDSPLIT_TOO_SHORT, 5},
        {"zero under the logarithm", 200, 30, 0.0, TRENDSPLIT_LOG, TRENDSPLIT_NOT_POSITIVE, 30},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        std::vector<double> bad = table;
        if (refusal.status == TRENDSPLIT_TOO_SHORT) {
            for (std::uint32_t i = refusal.row; i < kRows; ++i) {
                bad[std::size_t{i} * kStride + refusal.column] = kNan;
            }
        } else {
            bad[std::size_t{refusal.row} * kStride + refusal.column] = refusal.value;
        }
        std::vector<double> trend(table.size(), kSentinel);
        std::vector<std::uint32_t> first(kColumns), end(kColumns);
        std::uint32_t failed[2] = {99, 99};
        EXPECT_EQ(trendsplit_split_rows(bad.data(), kRows, kColumns, kStride, 1600.0, refusal.options, trend.data(),
                                        nullptr, first.data(), end.data(), failed, nullptr, 0),
                  refusal.status);
        EXPECT_EQ(failed[0], refusal.column);
        EXPECT_EQ(failed[1], refusal.failed_row);
        EXPECT_TRUE(std::all_of(trend.begin(), trend.end(), [](double x) { return reference::same_bits(x, kSentinel); }));
    }
    std::vector<std::uint32_t> first(kColumns), end(kColumns);
    EXPECT_EQ(trendsplit_split_rows(table.data(), kRows, kColumns, kColumns - 1, 1600.0, 0, nullptr, nullptr,
                                    first.data(), end.data(), nullptr, nullptr, 0),
              TRENDSPLIT_BAD_ARGUMENT);
    std::vector<double> in_place = table;
    EXPECT_EQ(trendsplit_split_rows(in_place.data(), kRows, kColumns, kStride, 1e16, 0, in_place.data(), nullptr,
                                    first.data(), end.data(), nullptr, nullptr, 0),
              TRENDSPLIT_ZERO_PIVOT);
    EXPECT_TRUE(reference::same_bits(in_place, table));
    // Only a column of the last block singular (a gap in its second row,
    // lambda -5), the cycle written over the table and the trend apart: the
    // first blocks are not written either.
    std::vector<double> gappy = table;
    gappy[std::size_t{1} * kStride + 210] = kNan;
    in_place = gappy;
    std::vector<double> apart(table.size(), kSentinel);
    std::uint32_t failed[2] = {99, 99};
    EXPECT_EQ(trendsplit_split_rows(in_place.data(), kRows, kColumns, kStride, -5.0, TRENDSPLIT_GAPS, apart.data(),
                                    in_place.data(), first.data(), end.data(), failed, nullptr, 0),
              TRENDSPLIT_ZERO_PIVOT);
    EXPECT_EQ(failed[0], 210u);
    EXPECT_TRUE(reference::same_bits(in_place, gappy));
}

// The rules' answers to what is not theirs to take, and messages cut to the
// room given, always ended.
// The date rule: observations a year from the dates' spacing on the
// calendar, checked on dates written out by hand.
TEST(Rules, DatesPerYear) {
    struct Date {
        std::int32_t year, month, day;
    };
    const struct {
        const char* name;
        std::vector<Date> dates;
        double per_year;
    } cases[] = {
        {"years", {{1959, 1, 1}, {1960, 1, 1}, {1961, 1, 1}}, 1.0},
        {"quarters by their first day", {{1959, 1, 1}, {1959, 4, 1}, {1959, 7, 1}, {1959, 10, 1}, {1960, 1, 1}}, 4.0},
        {"quarter ends", {{1999, 12, 31}, {2000, 3, 31}, {2000, 6, 30}, {2000, 9, 30}}, 4.0},
        {"months with a day", {{2000, 1, 1}, {2000, 2, 1}, {2000, 3, 1}, {2000, 4, 1}}, 12.0},
        {"month ends, a leap February", {{2000, 1, 31}, {2000, 2, 29}, {2000, 3, 31}, {2000, 4, 30}}, 12.0},
        {"last business day of each month", {{2000, 3, 31}, {2000, 4, 28}, {2000, 5, 31}, {2000, 6, 30}}, 12.0},
        {"weeks", {{1999, 12, 27}, {2000, 1, 3}, {2000, 1, 10}, {2000, 1, 17}}, 52.0},
        {"business days across a weekend", {{2000, 1, 6}, {2000, 1, 7}, {2000, 1, 10}, {2000, 1, 11}}, 260.0},
        {"days one after another: no rule", {{2000, 1, 1}, {2000, 1, 2}, {2000, 1, 3}}, 0.0},
        {"a Saturday among business days", {{2000, 1, 7}, {2000, 1, 8}, {2000, 1, 10}}, 0.0},
        {"months at wandering days", {{2000, 1, 1}, {2000, 2, 10}, {2000, 3, 20}}, 0.0},
        {"months in no order", {{2000, 3, 1}, {2000, 2, 1}, {2000, 1, 1}}, 0.0},
        {"years and a quarter", {{1959, 1, 1}, {1960, 1, 1}, {1960, 4, 1}}, 0.0},
        {"a date that does not exist", {{2001, 1, 29}, {2001, 2, 29}, {2001, 3, 29}}, 0.0},
        {"one date", {{2000, 1, 1}}, 0.0},
    };
    for (const auto& c : cases) {
        std::vector<std::int32_t> years, months, days;
        for (const Date& date : c.dates) {
            years.push_back(date.year);
            months.push_back(date.month);
            days.push_back(date.day);
        }
        EXPECT_EQ(trendsplit_dates_per_year(years.data(), months.data(), days.data(),
                                            static_cast<std::uint32_t>(years.size())),
                  c.per_year)
            << c.name;
    }
    EXPECT_EQ(trendsplit_dates_per_year(nullptr, nullptr, nullptr, 3), 0.0);
}

// The criteria's names, in any case, and nothing that only starts or ends
// like one.
TEST(Rules, CriterionNames) {
    const struct {
        const char* name;
        std::int32_t criterion;
    } names[] = {{"gcv", TRENDSPLIT_GCV}, {"GCV", TRENDSPLIT_GCV},  {"Gcv", TRENDSPLIT_GCV},
                 {"reml", TRENDSPLIT_REML}, {"REML", TRENDSPLIT_REML}, {"Reml", TRENDSPLIT_REML},
                 {"gc", 0},               {"gcvx", 0},               {"remL ", 0},
                 {"", 0},                 {"aic", 0},                {"1600", 0}};
    for (const auto& n : names) {
        EXPECT_EQ(trendsplit_criterion(n.name), n.criterion) << n.name;
    }
    EXPECT_EQ(trendsplit_criterion(nullptr), 0);
}

TEST(Rules, ArgumentsAndRoom) {
    double lambda = 7.0;
    char text[16];
    EXPECT_EQ(trendsplit_choose_weight(8, 0, 0, 0, 0, nullptr, &lambda, text, sizeof text), TRENDSPLIT_BAD_WEIGHT);
    EXPECT_EQ(trendsplit_choose_weight(0, 0, 0, 0, 0, nullptr, nullptr, text, sizeof text), TRENDSPLIT_BAD_WEIGHT);
    EXPECT_EQ(lambda, 7.0);
    EXPECT_EQ(trendsplit_choose_weight(1, -1.0, 0, 0, 0, nullptr, &lambda, text, sizeof text), TRENDSPLIT_BAD_WEIGHT);
    EXPECT_EQ(std::string(text), "lambda = -1 is ");
    EXPECT_EQ(trendsplit_choose_weight(0, 0, 0, 0, 12.0, nullptr, &lambda, nullptr, 0), TRENDSPLIT_OK);
    EXPECT_EQ(lambda, 129600.0);  // the series' own frequency, when nothing is given
    const std::uint32_t length = trendsplit_describe(TRENDSPLIT_TOO_SHORT, "x", nullptr, 5.0, text, sizeof text);
    EXPECT_EQ(length, std::string("x has 5 observations; at least 6 are needed").size());
    EXPECT_EQ(std::string(text), "x has 5 observa");
    EXPECT_EQ(trendsplit_describe(TRENDSPLIT_TOO_SHORT, "x", nullptr, 5.0, nullptr, 0), length);
    EXPECT_EQ(std::string(trendsplit_version()), TRENDSPLIT_VERSION_STRING);
    for (const double flag : {0.0, -0.0, 1.0}) {
        EXPECT_EQ(trendsplit_flag(flag), flag == 1.0 ? 1 : 0);
    }
    for (const double flag : {kNan, 2.0, 0.5, -1.0}) {
        EXPECT_EQ(trendsplit_flag(flag), -1);
    }
    // The options' bits: the flag's rule, the option's own bit for true,
    // and no bit for what is not an on/off option (the gaps option is text).
    for (const std::uint32_t option : {TRENDSPLIT_ONE_SIDED, TRENDSPLIT_LOG}) {
        EXPECT_EQ(trendsplit_option(option, 1.0), static_cast<std::int32_t>(option));
        EXPECT_EQ(trendsplit_option(option, -0.0), 0);
        EXPECT_EQ(trendsplit_option(option, 0.5), -1);
        EXPECT_EQ(trendsplit_option(option, kNan), -1);
    }
    for (const std::uint32_t option : {0u, 3u, std::uint32_t{TRENDSPLIT_GAPS}}) {
        EXPECT_EQ(trendsplit_option(option, 1.0), -1);
    }
}

// The weighted solve: every weight 1 is trendsplit() to the bit, and each
// argument it cannot take is refused with output untouched.
TEST(Weighted, WeightsOfOneAreTheLibrarysBits) {
    for (const std::uint32_t n : {6u, 7u, 50u, 1001u})
    for (const double lambda : {0.0, 6.25, 1600.0, 1e15})
    for (const std::int32_t want_trend : {0, 1}) {
        const std::vector<double> y = reference::wavy_series(n, n);
        const std::vector<double> ones(n, 1.0);
        std::vector<double> got(n), lent(3 * std::size_t{n});
        ASSERT_EQ(trendsplit_weighted(y.data(), ones.data(), n, lambda, got.data(), want_trend, lent.data(), nullptr),
                  TRENDSPLIT_OK);
        EXPECT_TRUE(reference::same_bits(got, expected_column(y.data(), n, 0, n, lambda, want_trend, false)))
            << n << " " << lambda;
        ASSERT_EQ(trendsplit_weighted(y.data(), nullptr, n, lambda, got.data(), want_trend, nullptr, nullptr),
                  TRENDSPLIT_OK);
        EXPECT_TRUE(reference::same_bits(got, expected_column(y.data(), n, 0, n, lambda, want_trend, false)));
    }
}

TEST(Weighted, RefusalsLeaveOutputUntouched) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<double> y, weights;
        double lambda;
        std::int32_t status;
        std::uint32_t failed;
    };
    const std::vector<double> y = {1, 3, 2, 5, 4, 6, 8, 7};
    const std::vector<Case> cases = {
        {"negative weight", y, {1, 1, -1, 1, 1, 1, 1, 1}, 6.25, TRENDSPLIT_BAD_ARGUMENT, 2},
        {"NaN weight", y, {1, 1, 1, kNan, 1, 1, 1, 1}, 6.25, TRENDSPLIT_BAD_ARGUMENT, 3},
        {"infinite weight", y, {1, 1, 1, 1, inf, 1, 1, 1}, 6.25, TRENDSPLIT_BAD_ARGUMENT, 4},
        {"NaN observed", {1, 3, kNan, 5, 4, 6, 8, 7}, {1, 1, 1, 1, 1, 1, 1, 1}, 6.25, TRENDSPLIT_NOT_FINITE, 2},
        {"five observed", y, {1, 0, 1, 1, 0, 1, 1, 0}, 6.25, TRENDSPLIT_TOO_SHORT, 5},
        {"a gap without a penalty", y, {1, 1, 1, 0, 1, 1, 1, 1}, 0.0, TRENDSPLIT_UNDETERMINED, 3},
        // No weights: NaN is a missing date, an infinity a value refused.
        {"infinity, no weights", {1, 3, 2, kNan, inf, 6, 8, 7}, {}, 6.25, TRENDSPLIT_NOT_FINITE, 4},
        {"minus infinity, no weights", {1, 3, 2, 5, 4, 6, 8, -inf}, {}, 6.25, TRENDSPLIT_NOT_FINITE, 7},
        // lambda over the lightest weight past TRENDSPLIT_MAX_WEIGHT.
        {"every weight 1e-12", y, std::vector<double>(8, 1e-12), 1600.0, TRENDSPLIT_BAD_WEIGHT, 0},
        {"one light date", y, {1, 1, 1, 1, 1, 1e-14, 1, 1}, 1600.0, TRENDSPLIT_BAD_WEIGHT, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> out(8, kSentinel);
        std::uint32_t failed = 99;
        EXPECT_EQ(trendsplit_weighted(c.y.data(), c.weights.empty() ? nullptr : c.weights.data(), 8, c.lambda,
                                      out.data(), 1, nullptr, &failed),
                  c.status);
        EXPECT_EQ(failed, c.failed);
        EXPECT_TRUE(reference::same_bits(out, std::vector<double>(8, kSentinel)));
    }
    std::vector<double> in_place = y;
    EXPECT_EQ(trendsplit_weighted(in_place.data(), nullptr, 8, 6.25, in_place.data(), 0, nullptr, nullptr),
              TRENDSPLIT_BAD_ARGUMENT);
    EXPECT_EQ(trendsplit_weighted(in_place.data(), nullptr, 8, 6.25, in_place.data(), 1, nullptr, nullptr),
              TRENDSPLIT_OK);
}

// (W + lambda D'D) assembled densely and solved in long double.
std::vector<long double> dense_weighted_trend(const std::vector<double>& y, const std::vector<double>& w,
                                              double lambda) {
    reference::Matrix m = reference::penalty_matrix(y.size(), lambda);
    std::vector<long double> rhs(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
        m[i][i] += static_cast<long double>(w[i]) - 1.0L;
        rhs[i] = static_cast<long double>(w[i]) * y[i];
    }
    return reference::dense_solve(m, rhs);
}

// Only the weights' ratios to lambda matter: with every weight w the system
// is the plain one with lambda / w, so lambda / (lightest weight) is held to
// lambda's own limit (refused past it), and within it the trend agrees with
// the dense solve in long double to eps times the system's condition,
// (heaviest + 16 lambda) / lightest. Weights of 1e300 do not overflow W y.
TEST(Weighted, WeightsOfAnyScaleAgainstTheDenseSolve) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> exponent(-3.0, 3.0);
    std::vector<double> mixed(40);
    for (double& w : mixed) {
        w = std::pow(10.0, exponent(random));
    }
    struct Case {
        const char* name;
        std::vector<double> weights;
        double lambda, scale_of_y;
    };
    const std::vector<Case> cases = {
        {"every weight 1e-9", std::vector<double>(40, 1e-9), 1600.0, 1.0},
        {"lambda / w = 5e14", std::vector<double>(40, 1e-12), 500.0, 1.0},
        {"every weight 3", std::vector<double>(40, 3.0), 1600.0, 1.0},
        {"every weight 2^-30", std::vector<double>(40, std::ldexp(1.0, -30)), 6.25, 1.0},
        {"weights from 1e-3 to 1e3", mixed, 1600.0, 1.0},
        {"every weight 1e300, values near 1e10", std::vector<double>(40, 1e300), 1600.0, 1e8},
        {"every weight 1e-300", std::vector<double>(40, 1e-300), 1e-290, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> y = reference::wavy_series(40, 3);
        for (double& v : y) {
            v *= c.scale_of_y;
        }
        std::vector<double> got(40);
        ASSERT_EQ(trendsplit_weighted(y.data(), c.weights.data(), 40, c.lambda, got.data(), 1, nullptr, nullptr),
                  TRENDSPLIT_OK);
        const auto [lightest, heaviest] = std::minmax_element(c.weights.begin(), c.weights.end());
        // Every weight w: the plain system with lambda / w (assembled with
        // weights of 1e-300 the reference itself would lose them).
        const std::vector<long double> exact = *lightest == *heaviest
                                                   ? reference::dense_trend(y, c.lambda / *lightest)
                                                   : dense_weighted_trend(y, c.weights, c.lambda);
        const long double condition = (*heaviest + 16.0L * c.lambda) / *lightest;
        const long double bound = 8.0L * std::numeric_limits<double>::epsilon() * condition * reference::max_abs(y);
        for (std::size_t i = 0; i < y.size(); ++i) {
            ASSERT_TRUE(std::isfinite(got[i])) << "date " << i;
            EXPECT_LE(std::fabs(got[i] - exact[i]), bound) << "date " << i;
        }
    }
    // A power of two scales every step exactly: the bits of the plain
    // system with lambda / w.
    const std::vector<double> y = reference::wavy_series(40, 3);
    std::vector<double> got(40);
    ASSERT_EQ(trendsplit_weighted(y.data(), std::vector<double>(40, 0.25).data(), 40, 400.0, got.data(), 1, nullptr,
                                  nullptr),
              TRENDSPLIT_OK);
    EXPECT_TRUE(reference::same_bits(got, expected_column(y.data(), 40, 0, 40, 1600.0, 1, false)));
}

// In place with missing dates, the pivots of each span's own weighted
// system are checked before anything is written: a weight under which a
// gap makes the second column singular, where the plain system of its
// length is not, leaves the whole table as it was, through both table
// entries, whichever output is the table.
TEST(Split, InPlaceWithGapsChecksTheWeightedPivots) {
    // With the second date missing, the second pivot is 5 lambda -
    // (2 lambda)^2 / (lambda + 1): exactly 0 at lambda = -5, where the plain
    // system of the same length is regular.
    const double lambda = -5.0;
    std::vector<double> gap(12, 1.0), trend(12), scratch(48);
    gap[1] = kNan;
    ASSERT_EQ(trendsplit_symbol()(std::vector<double>(12, 1.0).data(), 12, lambda, trend.data(), 1), TRENDSPLIT_OK);
    ASSERT_EQ(trendsplit_weighted(gap.data(), nullptr, 12, lambda, trend.data(), 1, scratch.data(), nullptr),
              TRENDSPLIT_ZERO_PIVOT);
    // Two columns of 12 rows: the first plain, the second with the gap.
    std::vector<double> columns = reference::wavy_series(24, 9);
    columns[12 + 1] = kNan;
    std::vector<double> rows_first(24);
    for (std::uint32_t i = 0; i < 12; ++i) {
        rows_first[2 * i] = columns[i];
        rows_first[2 * i + 1] = columns[12 + i];
    }
    for (const bool trend_is_table : {true, false}) {
        SCOPED_TRACE(trend_is_table ? "trend in place" : "cycle in place");
        std::uint32_t first[2], end[2], failed[2] = {99, 99};
        std::vector<double> table = columns, other(24, kSentinel);
        EXPECT_EQ(trendsplit_split(table.data(), 12, 2, lambda, TRENDSPLIT_GAPS,
                                   trend_is_table ? table.data() : other.data(),
                                   trend_is_table ? nullptr : table.data(), first, end, failed, nullptr, 0),
                  TRENDSPLIT_ZERO_PIVOT);
        EXPECT_EQ(failed[0], 1u);
        EXPECT_TRUE(reference::same_bits(table, columns));
        table = rows_first;
        EXPECT_EQ(trendsplit_split_rows(table.data(), 12, 2, 2, lambda, TRENDSPLIT_GAPS,
                                        trend_is_table ? table.data() : other.data(),
                                        trend_is_table ? nullptr : table.data(), first, end, failed, nullptr, 0),
                  TRENDSPLIT_ZERO_PIVOT);
        EXPECT_EQ(failed[0], 1u);
        EXPECT_TRUE(reference::same_bits(table, rows_first));
    }
}

}  // namespace

// The bands of a table are each column's trendsplit_bands() over its span,
// bit for bit, whatever the shapes, spans, gaps and kernel; the diagonal
// kept from one column to the next of the same length is that length's.
TEST(SplitBands, EachColumnIsTheBandOfItsSpan) {
    ASSERT_TRUE(runs_the_kernel_named());
    std::mt19937 random(31);
    for (int round = 0; round < 24; ++round) {
        const auto rows = std::uniform_int_distribution<std::uint32_t>(6, 260)(random);
        const auto columns = std::uniform_int_distribution<std::uint32_t>(1, 80)(random);
        Table table = random_table(rows, columns, random, round % 2 == 0 ? 2 : 0);
        const std::uint32_t options = round % 3 == 0 ? 0 : round % 3 == 1 ? TRENDSPLIT_GAPS : TRENDSPLIT_ONE_SIDED;
        for (std::uint32_t c = 0; options == TRENDSPLIT_GAPS && c < columns; c += 3) {
            const std::uint32_t count = table.end[c] - table.first[c];
            if (count > 12) {
                table.values[std::size_t{c} * rows + table.first[c] + count / 2] = kNan;  // a missing date
            }
        }
        const double lambda = std::array<double, 4>{1.0, 6.25, 1600.0, 129600.0}[round % 4];
        const double level = round % 2 == 0 ? 0.9 : 0.5;
        SCOPED_TRACE(testing::Message() << rows << " x " << columns << ", options " << options << ", lambda "
                                        << lambda);
        std::vector<double> lower(table.values.size(), kSentinel), upper(table.values.size(), kSentinel);
        std::vector<std::uint32_t> first(columns), end(columns);
        ASSERT_EQ(trendsplit_split_bands(table.values.data(), rows, columns, lambda, options, level, lower.data(),
                                         upper.data(), first.data(), end.data(), nullptr, nullptr, 0),
                  TRENDSPLIT_OK);
        for (std::uint32_t c = 0; c < columns; ++c) {
            const std::uint32_t count = table.end[c] - table.first[c];
            std::vector<double> low(rows, kNan), high(rows, kNan);
            ASSERT_EQ(trendsplit_bands(table.values.data() + std::size_t{c} * rows + table.first[c], nullptr, count,
                                       lambda, options, level, low.data() + table.first[c],
                                       high.data() + table.first[c], nullptr, 0, nullptr),
                      TRENDSPLIT_OK);
            for (std::uint32_t i = 0; i < rows; ++i) {
                const std::size_t at = std::size_t{c} * rows + i;
                const bool empty = std::isnan(low[i]);
                ASSERT_TRUE(empty ? std::isnan(lower[at]) && std::isnan(upper[at])
                                  : reference::same_bits(lower[at], low[i]) && reference::same_bits(upper[at], high[i]))
                    << "column " << c << " row " << i;
            }
        }
    }
    // Refusals: a column's own, then the level, before anything is written.
    Table table = random_table(30, 4, random);
    table.values[2 * 30 + table.first[2] + 3] = kNan;
    std::vector<double> lower(table.values.size(), kSentinel), upper(table.values.size(), kSentinel);
    std::vector<std::uint32_t> first(4), end(4), failed(2);
    EXPECT_EQ(trendsplit_split_bands(table.values.data(), 30, 4, 10.0, 0, 2.0, lower.data(), upper.data(),
                                     first.data(), end.data(), failed.data(), nullptr, 0),
              TRENDSPLIT_NOT_FINITE);
    EXPECT_EQ(failed[0], 2u);
    EXPECT_EQ(trendsplit_split_bands(table.values.data(), 30, 4, 10.0, TRENDSPLIT_GAPS, 2.0, lower.data(),
                                     upper.data(), first.data(), end.data(), failed.data(), nullptr, 0),
              TRENDSPLIT_BAD_LEVEL);
    EXPECT_EQ(trendsplit_split_bands(table.values.data(), 30, 4, 10.0, 0, 0.9, lower.data(), lower.data(),
                                     first.data(), end.data(), failed.data(), nullptr, 0),
              TRENDSPLIT_BAD_ARGUMENT);
    for (std::size_t k = 0; k < lower.size(); ++k) {
        ASSERT_TRUE(reference::same_bits(lower[k], kSentinel) && reference::same_bits(upper[k], kSentinel));
    }
}

namespace {

// A request of `method` with settings by name, freed at the end of scope.
struct MadeRequest {
    trendsplit_request* request = trendsplit_request_create();
    ~MadeRequest() { trendsplit_request_free(request); }
};

std::vector<double> walk(std::size_t count) {
    std::vector<double> y(count);
    double level = 300.0;
    for (std::size_t t = 0; t < count; ++t) {
        level += 1.5 + std::sin(0.7 * static_cast<double>(t)) + 0.3 * std::cos(2.9 * static_cast<double>(t));
        y[t] = level;
    }
    return y;
}

}  // namespace

// The irregular: the band-pass filters' third part where their band starts
// above 2, so that the three parts add up to the series; for every other
// request 0 at each date the method gives a part, NaN at the others.
TEST(Irregular, ThirdPartOfTheBandPassFiltersAndZeroForTheOthers) {
    struct Case {
        const char* method;
        const char* periods;  // NULL: the default
        std::uint32_t parts;
    };
    const Case cases[] = {{"band-pass", nullptr, 3}, {"band-pass", "2,32", 2}, {"regression", nullptr, 2},
                          {"smoother", nullptr, 2}};
    std::vector<double> y = walk(120);
    y[0] = y[1] = kNan;  // a span from row 2
    for (const Case& c : cases) {
        MadeRequest made;
        ASSERT_EQ(trendsplit_request_set_text(made.request, "method", c.method), TRENDSPLIT_OK);
        if (c.periods != nullptr) {
            ASSERT_EQ(trendsplit_request_set_text(made.request, "periods", c.periods), TRENDSPLIT_OK);
        }
        EXPECT_EQ(trendsplit_request_parts(made.request), c.parts) << c.method;
        std::vector<double> trend(y.size()), cycle(y.size()), irregular(y.size(), kSentinel);
        std::uint32_t first = 0, end = 0;
        ASSERT_EQ(trendsplit_request_split(made.request, y.data(), 120, 1, 0, trend.data(), cycle.data(),
                                           irregular.data(), nullptr, &first, &end, nullptr, 0, nullptr),
                  TRENDSPLIT_OK);
        for (std::size_t t = 0; t < y.size(); ++t) {
            EXPECT_EQ(std::isnan(irregular[t]), std::isnan(cycle[t])) << c.method << " " << t;
            if (std::isnan(cycle[t])) {
                continue;
            }
            if (c.parts == 2) {
                EXPECT_EQ(irregular[t], 0.0) << c.method << " " << t;
            } else {
                EXPECT_NEAR(trend[t] + cycle[t] + irregular[t], y[t], 1e-12 * y[t]) << t;
                EXPECT_NE(irregular[t], 0.0) << t;
            }
        }
    }
    MadeRequest band_pass;
    ASSERT_EQ(trendsplit_request_set_text(band_pass.request, "method", "band-pass"), TRENDSPLIT_OK);
    std::vector<double> trend(y.size()), cycle(y.size());
    std::uint32_t first = 0, end = 0;
    for (double* overlapping : {cycle.data(), trend.data(), y.data(), cycle.data() + 1}) {
        EXPECT_EQ(trendsplit_request_split(band_pass.request, y.data(), 120, 1, 0, trend.data(), cycle.data(),
                                           overlapping, nullptr, &first, &end, nullptr, 0, nullptr),
                  TRENDSPLIT_BAD_ARGUMENT);
    }
    EXPECT_EQ(trendsplit_request_parts(nullptr), 0u);
}

// A setting's name as users write it, read by the library alone: any case,
// '-' as '_'; nothing else is a setting.
TEST(RuleBook, NamesAsUsersWriteThem) {
    const auto index_of = [](const char* name) {
        for (std::uint32_t k = 0; trendsplit_request_setting(k, 0) != nullptr; ++k) {
            if (std::strcmp(trendsplit_request_setting(k, 0), name) == 0) {
                return k;
            }
        }
        return UINT32_MAX;
    };
    const std::pair<const char*, const char*> cases[] = {
        {"boost_level", "boost_level"}, {"Boost-Level", "boost_level"}, {"HORIZON", "horizon"},
        {"one-sided", "one_sided"}, {"horizons", nullptr}, {"boost_", nullptr}, {"", nullptr}, {"gcv", nullptr}};
    for (const auto& [given, meant] : cases) {
        EXPECT_EQ(trendsplit_request_setting_named(given), meant != nullptr ? index_of(meant) : UINT32_MAX) << given;
    }
    EXPECT_NE(index_of("boost_level"), UINT32_MAX);
    EXPECT_EQ(trendsplit_request_setting_named(nullptr), UINT32_MAX);
}

// A column's facts in the library's words, brief and in full; none for a
// method without facts to word.
TEST(FactWords, TheIteratedSmoothersPassesAndRule) {
    struct Case {
        const char* method;
        const char* boost;  // NULL: not iterated
        const char* brief;  // the start of each text, "" for none
        const char* full;
    };
    const Case cases[] = {{"smoother", "3", "m = 3", "m = 3 for gdp"},
                          {"smoother", "bic", "m = ", "m = "},
                          {"smoother", "adf", "m = ", "m = "},
                          {"smoother", nullptr, "", ""},
                          {"regression", nullptr, "", ""}};
    const std::vector<double> y = walk(120);
    for (const Case& c : cases) {
        MadeRequest made;
        ASSERT_EQ(trendsplit_request_set_text(made.request, "method", c.method), TRENDSPLIT_OK);
        if (c.boost != nullptr) {
            const bool passes = std::isdigit(static_cast<unsigned char>(c.boost[0])) != 0;
            ASSERT_EQ(passes ? trendsplit_request_set(made.request, "boost", std::atof(c.boost))
                             : trendsplit_request_set_text(made.request, "boost", c.boost),
                      TRENDSPLIT_OK);
        }
        std::vector<double> trend(y.size()), facts(trendsplit_request_facts(made.request) + 1);
        std::uint32_t first = 0, end = 0;
        ASSERT_EQ(trendsplit_request_split(made.request, y.data(), 120, 1, 0, trend.data(), nullptr, nullptr,
                                           facts.data(), &first, &end, nullptr, 0, nullptr),
                  TRENDSPLIT_OK);
        char brief[128] = "", full[256] = "";
        const std::uint32_t brief_length =
            trendsplit_request_describe_facts(made.request, facts.data(), "gdp", 1, brief, sizeof brief);
        trendsplit_request_describe_facts(made.request, facts.data(), "gdp", 0, full, sizeof full);
        EXPECT_EQ(brief_length, std::strlen(brief)) << c.method;
        EXPECT_EQ(std::string(brief).rfind(c.brief, 0), 0u) << brief;
        EXPECT_EQ(std::string(full).rfind(c.full, 0), 0u) << full;
        if (c.boost != nullptr && std::strcmp(c.boost, "3") != 0) {
            EXPECT_NE(std::strstr(brief, c.boost), nullptr) << brief;
            EXPECT_NE(std::strstr(full, std::strcmp(c.boost, "adf") == 0 ? "against the critical value" : "criterion"),
                      nullptr)
                << full;
        }
        EXPECT_EQ(trendsplit_request_describe_facts(made.request, nullptr, "gdp", 1, brief, sizeof brief), 0u);
    }
}

// The values worth a thread follow what a value costs the request: the
// plain smoother's constant, fewer for the costlier methods, never 0.
TEST(RuleBook, ValuesAThreadFollowTheCostOfAValue) {
    EXPECT_EQ(trendsplit_request_values_a_thread(nullptr), TRENDSPLIT_VALUES_A_THREAD);
    MadeRequest plain;
    EXPECT_EQ(trendsplit_request_values_a_thread(plain.request), TRENDSPLIT_VALUES_A_THREAD);
    const std::pair<const char*, const char*> costlier[] = {
        {"lambda", "gcv"}, {"method", "regression"}, {"method", "band-pass"}, {"boost", "bic"}};
    for (const auto& [name, text] : costlier) {
        MadeRequest made;
        ASSERT_EQ(trendsplit_request_set_text(made.request, name, text), TRENDSPLIT_OK);
        const std::uint64_t values = trendsplit_request_values_a_thread(made.request);
        EXPECT_GE(values, 1u) << text;
        EXPECT_LT(values, TRENDSPLIT_VALUES_A_THREAD / 2) << text;
    }
}

// The regression filter's table, whose series of one length and no missing
// date are fitted side by side in the lanes of the kernel in use: every
// column bit for bit the same request on it alone, in either layout, with
// spans of several lengths, gaps and a refusal found as the first column
// alone finds it.
TEST(RegressionTable, SideBySideIsOneCallPerSeries) {
    std::mt19937_64 random(17);
    int tables = 0, compared = 0;
    std::normal_distribution<double> normal;
    for (int round = 0; round < 60; ++round) {
        const auto rows = static_cast<std::uint32_t>(12 + random() % 400);
        const auto columns = static_cast<std::uint32_t>(1 + random() % 21);
        const auto horizon = 1 + random() % 6, lags = 1 + random() % 5;
        std::vector<double> table(std::size_t{rows} * columns);
        const double level = std::ldexp(1.0, static_cast<int>(random() % 40)) - 7.0;
        for (std::uint32_t c = 0; c < columns; ++c) {
            double walk = level;
            for (std::uint32_t i = 0; i < rows; ++i) {
                walk += normal(random);
                table[std::size_t{c} * rows + i] = walk;
            }
            const auto shape = random() % 8;  // a later start, a gap, a constant, -0 values
            if (shape == 1) {
                std::fill_n(table.begin() + std::size_t{c} * rows, 1 + random() % 4, kNan);
            } else if (shape == 2) {
                table[std::size_t{c} * rows + rows / 2] = kNan;
            } else if (shape == 3 && round % 6 == 0) {
                std::fill_n(table.begin() + std::size_t{c} * rows, rows, 3.5);
            } else if (shape == 4) {
                // Zeros of both signs (+0 first, so that the others stay -0 once
                // scaled), then a step: blocks whose columns are zero below R.
                std::fill_n(table.begin() + std::size_t{c} * rows, rows / 2, -0.0);
                table[std::size_t{c} * rows] = 0.0;
            }
        }
        for (const bool side_by_side : {false, true}) {
            std::vector<double> given(table.size());
            ++tables;
            for (std::uint32_t c = 0; c < columns; ++c) {
                for (std::uint32_t i = 0; i < rows; ++i) {
                    given[side_by_side ? std::size_t{i} * columns + c : std::size_t{c} * rows + i] =
                        table[std::size_t{c} * rows + i];
                }
            }
            const auto at = [&](std::uint32_t i, std::uint32_t c) {
                return side_by_side ? std::size_t{i} * columns + c : std::size_t{c} * rows + i;
            };
            MadeRequest made;
            ASSERT_EQ(trendsplit_request_set_text(made.request, "method", "regression"), TRENDSPLIT_OK);
            ASSERT_EQ(trendsplit_request_set(made.request, "horizon", static_cast<double>(horizon)), TRENDSPLIT_OK);
            ASSERT_EQ(trendsplit_request_set(made.request, "lags", static_cast<double>(lags)), TRENDSPLIT_OK);
            ASSERT_EQ(trendsplit_request_set_text(made.request, "gaps", "fill"), TRENDSPLIT_OK);
            std::vector<double> trend(given.size(), kSentinel), cycle(given.size(), kSentinel);
            std::vector<std::uint32_t> first(columns), end(columns);
            std::uint32_t failed[TRENDSPLIT_FAILURE_WORDS] = {};
            const std::int32_t status = trendsplit_request_split(
                made.request, given.data(), rows, columns, side_by_side ? columns : 0, trend.data(), cycle.data(),
                nullptr, nullptr, first.data(), end.data(), nullptr, 0, failed);
            // Each column alone: the first refusal in the columns' order is the table's.
            bool refused = false;
            for (std::uint32_t c = 0; c < columns && !refused; ++c) {
                std::vector<double> alone(table.begin() + std::size_t{c} * rows,
                                          table.begin() + std::size_t{c + 1} * rows);
                std::vector<double> alone_trend(rows), alone_cycle(rows);
                std::uint32_t alone_first = 0, alone_end = 0, alone_failed[TRENDSPLIT_FAILURE_WORDS] = {};
                const std::int32_t alone_status = trendsplit_request_split(
                    made.request, alone.data(), rows, 1, 0, alone_trend.data(), alone_cycle.data(), nullptr, nullptr,
                    &alone_first, &alone_end, nullptr, 0, alone_failed);
                if (alone_status != TRENDSPLIT_OK) {
                    refused = true;
                    EXPECT_EQ(status, alone_status) << "round " << round << " column " << c;
                    EXPECT_EQ(failed[0], c);
                    EXPECT_EQ(failed[1], alone_failed[1]);
                    continue;
                }
                if (status != TRENDSPLIT_OK) {
                    continue;
                }
                for (std::uint32_t i = 0; i < rows; ++i) {
                    ASSERT_EQ(std::memcmp(&trend[at(i, c)], &alone_trend[i], sizeof(double)), 0)
                        << "round " << round << " column " << c << " row " << i;
                    ASSERT_EQ(std::memcmp(&cycle[at(i, c)], &alone_cycle[i], sizeof(double)), 0)
                        << "round " << round << " column " << c << " row " << i;
                }
            }
            EXPECT_EQ(refused, status != TRENDSPLIT_OK) << "round " << round;
            compared += status == TRENDSPLIT_OK;
        }
    }
    EXPECT_GT(compared, tables / 2) << "most tables split, not refused";
}
