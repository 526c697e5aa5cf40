// The one-sided trend against its definition: for every date t >= 5, the last
// value of the library's trend of y[0..t], bit for bit, with the library
// loaded by path as a host loads it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "loaded_library.hpp"
#include "reference.hpp"
#include "trendsplit_companion.h"

namespace {

// The definition: one library call per prefix.
std::vector<double> per_prefix_trend(const std::vector<double>& y, double lambda) {
    // Dates before index TRENDSPLIT_MIN_COUNT - 1 keep NaN, because no prefix that short can be
    // solved; the one-sided call is expected to leave NaN there too.
    std::vector<double> last(y.size(), std::nan("")), out(y.size());
    for (std::size_t m = TRENDSPLIT_MIN_COUNT; m <= y.size(); ++m) {
        // Each prefix y[0..m) is solved as a whole series of its own, and only its last value is
        // kept: that value is the one-sided trend at date m - 1, the trend seen with no data after
        // it.
        EXPECT_EQ(trendsplit_symbol()(y.data(), static_cast<std::uint32_t>(m), lambda, out.data(), 1), TRENDSPLIT_OK);
        last[m - 1] = out[m - 1];
    }
    return last;
}

std::vector<double> one_sided(const std::vector<double>& y, double lambda, std::int32_t want_trend) {
    // The filler -7.25 cannot come out of a successful call, so any date the call fails to write
    // shows up in the comparisons below.
    std::vector<double> out(y.size(), -7.25);
    EXPECT_EQ(trendsplit_one_sided(y.data(), static_cast<std::uint32_t>(y.size()), lambda, out.data(), want_trend),
              TRENDSPLIT_OK);
    return out;
}

// The weights run from 0 (no smoothing) through the usual quarterly and monthly values to 1e8,
// plus two negative weights; the lengths run from six up to 2500.
TEST(OneSided, EveryPrefixMatchesTheLibraryBitForBit) {
    const double weights[] = {0.0, 1.0, 6.25, 1600.0, 129600.0, 1e8, -0.5, -2.0};
    for (const std::size_t n : {6u, 7u, 8u, 9u, 40u, 2500u}) {
        // Seeding with n gives each length its own series while keeping every run reproducible.
        const std::vector<double> y = reference::wavy_series(n, static_cast<std::uint32_t>(n));
        for (const double lambda : weights) {
            SCOPED_TRACE(testing::Message() << "n = " << n << ", lambda = " << lambda);
            const std::vector<double> expected = per_prefix_trend(y, lambda);
            const std::vector<double> trend = one_sided(y, lambda, 1);
            const std::vector<double> cycle = one_sided(y, lambda, 0);
            for (std::size_t t = 0; t < n; ++t) {
                // The first five dates have too few observations for any prefix, so both the trend
                // and the cycle must be NaN there.
                if (t < 5) {
                    EXPECT_TRUE(std::isnan(trend[t]) && std::isnan(cycle[t])) << "date " << t;
                } else {
                    ASSERT_TRUE(reference::same_bits(trend[t], expected[t])) << "date " << t;
                    // The cycle must equal y[t] minus the prefix trend rounded once in double, so
                    // it is compared bit for bit and not within a tolerance.
                    ASSERT_TRUE(reference::same_bits(cycle[t], y[t] - expected[t])) << "date " << t;
                }
            }
        }
    }
}

TEST(OneSided, GdpSeriesAndInPlace) {
    const std::vector<double> y = reference::gdp_series();
    const std::vector<double> expected = per_prefix_trend(y, 1600.0);
    EXPECT_TRUE(reference::same_bits(one_sided(y, 1600.0, 1), expected));
    // The output array is the input array here, so the call must give the same cycle even though
    // it writes over values that later prefixes read.
    std::vector<double> in_place = y;
    ASSERT_EQ(trendsplit_one_sided(in_place.data(), static_cast<std::uint32_t>(y.size()), 1600.0, in_place.data(), 0),
              TRENDSPLIT_OK);
    EXPECT_TRUE(reference::same_bits(in_place, one_sided(y, 1600.0, 0)));
}

TEST(OneSided, ShortSeriesAndZeroPivots) {
    std::vector<double> y = reference::wavy_series(12, 3), out(12, -7.25);
    // Every length below the minimum is refused, and out[0] still holding -7.25 shows that a
    // refusal writes nothing.
    for (std::uint32_t n = 0; n < TRENDSPLIT_MIN_COUNT; ++n) {
        EXPECT_EQ(trendsplit_one_sided(y.data(), n, 1600.0, out.data(), 1), TRENDSPLIT_TOO_SHORT);
        EXPECT_EQ(out[0], -7.25);
    }
    // Six observations give exactly one value, the library's last.
    ASSERT_EQ(trendsplit_one_sided(y.data(), 6, 1600.0, out.data(), 1), TRENDSPLIT_OK);
    // With six values only the last date has a full prefix, so out[4] is NaN and out[5] is the
    // whole six-value trend's last element.
    EXPECT_TRUE(std::isnan(out[4]) && reference::same_bits(out[5], per_prefix_trend({y.begin(), y.begin() + 6}, 1600.0)[5]));
    // A weight for which the library meets a zero pivot in some prefix.
    for (const double lambda : {-1.0, 1e16}) {
        // For -1 the first diagonal entry of I + lambda D'D is 1 + (-1)(1)(1) = 0, so the first
        // row already fails; one failing prefix makes the whole one-sided call report a zero
        // pivot.
        EXPECT_EQ(trendsplit_one_sided(y.data(), 12, lambda, out.data(), 1), TRENDSPLIT_ZERO_PIVOT) << lambda;
    }
}

}  // namespace
