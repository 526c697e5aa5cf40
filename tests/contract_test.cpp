// The contract of trendsplit, exercised through the symbol of the built shared
// library as a host finds it.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "loaded_library.hpp"
#include "reference.hpp"

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();

struct Call {
    std::int32_t status;
    std::vector<double> output;
};

// Calls the library out of place with an output array pre-filled with a
// recognisable pattern.
Call split(const std::vector<double>& y, double lambda, std::int32_t want_trend) {
    Call call{0, std::vector<double>(y.size(), -7.25)};
    call.status = trendsplit_symbol()(y.data(), static_cast<std::uint32_t>(y.size()), lambda,
                                      call.output.data(), want_trend);
    return call;
}

Call split_in_place(const std::vector<double>& y, double lambda, std::int32_t want_trend) {
    Call call{0, y};
    call.status = trendsplit_symbol()(call.output.data(), static_cast<std::uint32_t>(y.size()),
                                      lambda, call.output.data(), want_trend);
    return call;
}

// Checks the trend against the extended-precision dense solve within
// `tolerance`, and the cycle against y - trend bit for bit.
void expect_trend_and_cycle(const std::vector<double>& y, double lambda, double tolerance) {
    const Call trend = split(y, lambda, 1);
    const Call cycle = split(y, lambda, 0);
    ASSERT_EQ(trend.status, TRENDSPLIT_OK);
    ASSERT_EQ(cycle.status, TRENDSPLIT_OK);

    const std::vector<long double> expected = reference::dense_trend(y, lambda);
    for (std::size_t i = 0; i < y.size(); ++i) {
        EXPECT_NEAR(static_cast<long double>(trend.output[i]), expected[i], tolerance)
            << "trend[" << i << "] of n = " << y.size() << ", lambda = " << lambda;
        EXPECT_TRUE(reference::same_bits(cycle.output[i], y[i] - trend.output[i]))
            << "cycle[" << i << "] is not series - trend";
        EXPECT_LE(std::fabs((trend.output[i] + cycle.output[i]) - y[i]),
                  kEps * (std::fabs(y[i]) + std::fabs(trend.output[i])))
            << "trend + cycle does not give back y[" << i << "]";
    }
}

TEST(ShortSeries, IsRefusedWithoutTouchingAnything) {
    for (std::uint32_t n = 0; n < TRENDSPLIT_MIN_COUNT; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(trendsplit_symbol()(nullptr, n, 1600.0, nullptr, 1), TRENDSPLIT_TOO_SHORT);
        EXPECT_EQ(trendsplit_symbol()(nullptr, n, std::nan(""), nullptr, 0), TRENDSPLIT_TOO_SHORT);

        const std::vector<double> y = reference::wavy_series(8, 1);
        const Call call = split(std::vector<double>(y.begin(), y.begin() + n), 1600.0, 1);
        EXPECT_EQ(call.status, TRENDSPLIT_TOO_SHORT);
        EXPECT_EQ(call.output, std::vector<double>(n, -7.25));
    }
}

// Positive weights: M = I + lambda D'D has eigenvalues in [1, 1 + 16 lambda),
// so its condition number is below 1 + 16 lambda.
TEST(PositiveWeights, TrendAgreesWithDenseSolve) {
    const std::uint32_t sizes[] = {6, 7, 8, 11, 20, 37, 60};
    const double weights[] = {0.5, 1.0, 10.0, 100.0, 1600.0, 1.0e4, 1.0e5, 1.0e6};
    for (std::uint32_t n : sizes) {
        for (double lambda : weights) {
            const std::vector<double> y = reference::wavy_series(n, n);
            expect_trend_and_cycle(y, lambda, 4.0 * kEps * (1.0 + 16.0 * lambda) * reference::max_abs(y));
        }
    }
}

TEST(PositiveWeights, QuarterlyGdpAgreesWithDenseSolve) {
    const std::vector<double> y = reference::gdp_series();
    ASSERT_EQ(y.size(), 203u);
    const double lambda = 1600.0;
    expect_trend_and_cycle(y, lambda, 4.0 * kEps * (1.0 + 16.0 * lambda) * reference::max_abs(y));
}

// Negative weights make M indefinite; the tolerance comes from its computed
// condition number instead of the bound for positive weights.
TEST(NegativeWeights, AreSolvedAsGiven) {
    const double weights[] = {-2.0, -0.5, -0.25};
    for (std::uint32_t n : {6u, 9u, 25u}) {
        for (double lambda : weights) {
            const std::vector<double> y = reference::wavy_series(n, 3 * n);
            const long double kappa = reference::condition_number(reference::penalty_matrix(n, lambda));
            const double tolerance = 4.0 * n * kEps * static_cast<double>(kappa) * reference::max_abs(y);
            expect_trend_and_cycle(y, lambda, tolerance);
        }
    }
}

TEST(SpecialWeights, ZeroWeightReturnsTheSeriesExactly) {
    const std::vector<double> y = reference::wavy_series(31, 5);
    for (double lambda : {0.0, -0.0}) {
        EXPECT_TRUE(reference::same_bits(split(y, lambda, 1).output, y));
        const Call cycle = split(y, lambda, 0);
        EXPECT_EQ(cycle.status, TRENDSPLIT_OK);
        EXPECT_EQ(cycle.output, std::vector<double>(y.size(), 0.0));
    }
}

TEST(SpecialWeights, NanWeightGivesNanWithSuccess) {
    const std::vector<double> y = reference::wavy_series(12, 6);
    for (std::int32_t want_trend : {0, 1}) {
        const Call call = split(y, std::nan(""), want_trend);
        EXPECT_EQ(call.status, TRENDSPLIT_OK);
        for (double value : call.output) {
            EXPECT_TRUE(std::isnan(value));
        }
    }
}

TEST(Flags, OnlyZeroSelectsTheCycle) {
    const std::vector<double> y = reference::gdp_series();
    const Call trend = split(y, 1600.0, 1);
    const Call cycle = split(y, 1600.0, 0);
    ASSERT_FALSE(reference::same_bits(trend.output, cycle.output));
    for (std::int32_t flag : {2, -1, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(flag);
        EXPECT_TRUE(reference::same_bits(split(y, 1600.0, flag).output, trend.output));
    }
}

// The same array as series and output gives bit for bit the out-of-place
// result, for the trend and for the cycle.
TEST(InPlace, MatchesOutOfPlace) {
    for (std::int32_t want_trend : {1, 0}) {
        for (double lambda : {0.0, 1600.0, -2.0}) {
            const std::vector<double> y = reference::gdp_series();
            const Call apart = split(y, lambda, want_trend);
            const Call in_place = split_in_place(y, lambda, want_trend);
            EXPECT_EQ(in_place.status, TRENDSPLIT_OK);
            EXPECT_TRUE(reference::same_bits(in_place.output, apart.output))
                << "want_trend = " << want_trend << ", lambda = " << lambda;
        }
    }
}

TEST(ZeroPivot, MinusOneWeightLeavesACopyOfTheSeries) {
    const std::vector<double> y = reference::wavy_series(10, 7);
    for (std::int32_t want_trend : {0, 1}) {
        const Call apart = split(y, -1.0, want_trend);
        EXPECT_EQ(apart.status, TRENDSPLIT_ZERO_PIVOT);
        EXPECT_TRUE(reference::same_bits(apart.output, y));
        const Call in_place = split_in_place(y, -1.0, want_trend);
        EXPECT_EQ(in_place.status, TRENDSPLIT_ZERO_PIVOT);
        EXPECT_TRUE(reference::same_bits(in_place.output, y));
    }
}

// 1 + 1e16 rounds to 1e16, leaving the singular penalty alone; 1e15 keeps
// enough of the identity for every pivot to stay away from zero.
TEST(ZeroPivot, ExtremeWeightsForEverySize) {
    for (std::uint32_t n = 6; n <= 300; ++n) {
        const std::vector<double> y = reference::wavy_series(n, n);
        const Call singular = split(y, 1.0e16, 1);
        EXPECT_EQ(singular.status, TRENDSPLIT_ZERO_PIVOT) << "n = " << n;
        EXPECT_TRUE(reference::same_bits(singular.output, y)) << "n = " << n;
        EXPECT_EQ(split(y, 1.0e15, 1).status, TRENDSPLIT_OK) << "n = " << n;
    }
}

}  // namespace
