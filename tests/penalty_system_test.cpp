// The band assembly and the forward sweep's stopping state, tested on the
// internal routines directly.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/penalty_system.hpp"
#include "reference.hpp"

namespace {

using trendsplit_internal::PenaltyBands;

struct Bands {
    explicit Bands(std::uint32_t n) : diagonal(n, -9.0), upper1(n, -9.0), upper2(n, -9.0) {}
    PenaltyBands view() { return {diagonal.data(), upper1.data(), upper2.data()}; }
    std::vector<double> diagonal, upper1, upper2;
};

// Entry (i, j) of the dense matrix, zero outside it.
double entry(const reference::Matrix& m, std::size_t i, std::size_t j) {
    return j < m.size() ? static_cast<double>(m[i][j]) : 0.0;
}

// The weights are chosen so that every band entry is exact in binary64; the
// bands must then equal the dense matrix built from D, element for element.
TEST(BandAssembly, MatchesTheDenseMatrix) {
    const struct {
        std::uint32_t n;
        double lambda;
    } cases[] = {{6, 3.0}, {6, 0.25}, {7, 0.0}, {10, 1600.0}, {10, -1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "n = " << c.n << ", lambda = " << c.lambda);
        Bands bands(c.n);
        trendsplit_internal::assemble_bands(c.n, c.lambda, bands.view());
        const reference::Matrix m = reference::penalty_matrix(c.n, c.lambda);
        for (std::size_t i = 0; i < c.n; ++i) {
            EXPECT_EQ(bands.diagonal[i], entry(m, i, i)) << "row " << i;
            EXPECT_EQ(bands.upper1[i], entry(m, i, i + 1)) << "row " << i;
            EXPECT_EQ(bands.upper2[i], entry(m, i, i + 2)) << "row " << i;
        }
    }
}

// A zero pivot stops the sweep before it writes the failing row: that row and
// all after it keep their assembled values.
TEST(ForwardElimination, StopsAtTheZeroPivotLeavingLaterRowsAssembled) {
    const struct {
        std::uint32_t n;
        double lambda;
        std::uint32_t failing_row;
    } cases[] = {{6, -1.0, 0}, {40, -1.0, 0}, {6, 1.0e16, 4}, {40, 1.0e16, 38}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "n = " << c.n << ", lambda = " << c.lambda);
        const std::vector<double> rhs = reference::wavy_series(c.n, 11);
        Bands assembled(c.n);
        trendsplit_internal::assemble_bands(c.n, c.lambda, assembled.view());
        Bands bands = assembled;
        EXPECT_FALSE(trendsplit_internal::eliminate_forward(c.n, bands.view(), rhs.data()));
        for (std::size_t i = c.failing_row; i < c.n; ++i) {
            EXPECT_TRUE(reference::same_bits(bands.diagonal[i], assembled.diagonal[i])) << "row " << i;
            EXPECT_TRUE(reference::same_bits(bands.upper1[i], assembled.upper1[i])) << "row " << i;
            EXPECT_TRUE(reference::same_bits(bands.upper2[i], assembled.upper2[i])) << "row " << i;
        }
        if (c.failing_row > 0) {
            EXPECT_NE(bands.diagonal[c.failing_row - 1], assembled.diagonal[c.failing_row - 1]);
        }
    }
}

}  // namespace
