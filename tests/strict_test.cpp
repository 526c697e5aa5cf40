// The library against the plain strict evaluation, bit for bit, over sizes,
// weights (ordinary, extreme and special) and data with extreme values, for
// both flags, in place and apart.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "loaded_library.hpp"
#include "reference.hpp"
#include "strict_reference.hpp"

namespace {

// Reinterprets 64 bits as a double through memcpy, so any pattern at all can be made, NaN
// payloads, infinities and subnormals included.
double from_bits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Gives the weights for one size: a fixed list spanning both zeros, a subnormal, ordinary, huge
// and negative values, both infinities and NaN, then eight random bit patterns, so each call draws
// new ones from the generator.
std::vector<double> weights(std::mt19937_64& generator) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> list = {0.0, -0.0, 1e-300, 4.9e-324, 0.25, 1.0, 6.25, 1600.0, 129600.0, 1e6, 1e10,
                                1e15, 1e16, 1e300, -0.25, -0.5, -1.0, -2.0, -1600.0, inf, -inf,
                                std::numeric_limits<double>::quiet_NaN()};
    for (int k = 0; k < 8; ++k) {
        list.push_back(from_bits(generator()));  // any binary64 at all
    }
    return list;
}

// Builds a wavy series seeded from the generator; for n above 8, about one time in four, three
// random positions take a huge value and two negative subnormals, and two of the positions may
// coincide.
std::vector<double> series(std::size_t n, std::mt19937_64& generator) {
    std::vector<double> y = reference::wavy_series(n, static_cast<std::uint32_t>(generator()));
    if (n > 8 && generator() % 4 == 0) {
        y[generator() % n] = 1e300;
        y[generator() % n] = -5e-324;
        y[generator() % n] = -1e-310;
    }
    return y;
}

TEST(StrictEvaluation, LibraryMatchesBitForBit) {
    // A fixed seed makes every run draw the same weights, series and positions.
    std::mt19937_64 generator(20261214);
    std::vector<std::size_t> sizes;
    // Every size from 0 to 40 takes in the refusal at five points and the smallest systems that
    // are solved.
    for (std::size_t n = 0; n <= 40; ++n) {
        sizes.push_back(n);
    }
    for (std::size_t n : {64u, 100u, 203u, 511u, 1000u, 4097u}) {
        sizes.push_back(n);
    }
    for (std::size_t n : sizes) {
        for (double lambda : weights(generator)) {
            const std::vector<double> y = series(n, generator);
            for (std::int32_t want_trend : {0, 1}) {
                for (bool in_place : {false, true}) {
                    // The output array is prefilled with -7.25, so anything written on a refused
                    // call shows.
                    const std::vector<double> before(n, -7.25);
                    std::vector<double> output = in_place ? y : before;
                    // In place, the library reads the series from the very array it writes.
                    const double* source = in_place ? output.data() : y.data();
                    const std::int32_t status = trendsplit_symbol()(source, static_cast<std::uint32_t>(n), lambda,
                                                                    output.data(), want_trend);
                    // The reference gets the original series and the prefilled array; in_place
                    // tells it which of the two the library's output started as.
                    const strict::Result expected = strict::evaluate(y, lambda, want_trend, before, in_place);
                    ASSERT_EQ(status, expected.status)
                        << "n = " << n << ", lambda = " << lambda << ", want_trend = " << want_trend;
                    ASSERT_TRUE(strict::same_result(output, expected.output))
                        << "n = " << n << ", lambda = " << lambda << ", want_trend = " << want_trend
                        << (in_place ? ", in place" : ", apart");
                }
            }
        }
    }
}

}  // namespace
