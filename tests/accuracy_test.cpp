// How many digits the trend keeps: the library against a solve of the same
// system in quadruple precision (binary128), whose own error is some 10^17
// times smaller. The header states the law measured here: the error of the
// trend relative to max|y| stays below about eps * (lambda + 8), so the
// trend keeps about 16 - log10(lambda) significant digits, whatever n.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "loaded_library.hpp"
#include "reference.hpp"

namespace {

using Quad = __float128;

// Solves (I + lambda D'D) x = y in binary128: the matrix is assembled from
// the rows (1, -2, 1) of D into a band of half-width 2 and reduced by
// Gaussian elimination without pivoting (the matrix is symmetric positive
// definite for lambda >= 0).
std::vector<Quad> quad_trend(const std::vector<double>& y, double lambda) {
    const std::size_t n = y.size(), width = 5;  // columns i-2 .. i+2 of row i
    std::vector<Quad> band(n * width, 0), rhs(y.begin(), y.end());
    const auto at = [&](std::size_t row, std::size_t column) -> Quad& { return band[row * width + column + 2 - row]; };
    for (std::size_t i = 0; i < n; ++i) {
        at(i, i) = 1;
    }
    const Quad weight = lambda, d[3] = {1, -2, 1};
    for (std::size_t r = 0; r + 2 < n; ++r) {
        for (std::size_t a = 0; a < 3; ++a) {
            for (std::size_t b = 0; b < 3; ++b) {
                at(r + a, r + b) += weight * d[a] * d[b];
            }
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t i = k + 1; i < std::min(n, k + 3); ++i) {
            const Quad factor = at(i, k) / at(k, k);
            for (std::size_t j = k; j < std::min(n, k + 3); ++j) {
                at(i, j) -= factor * at(k, j);
            }
            rhs[i] -= factor * rhs[k];
        }
    }
    std::vector<Quad> x(n);
    for (std::size_t i = n; i-- > 0;) {
        Quad sum = rhs[i];
        for (std::size_t j = i + 1; j < std::min(n, i + 3); ++j) {
            sum -= at(i, j) * x[j];
        }
        x[i] = sum / at(i, i);
    }
    return x;
}

// max |trend - reference| / max |y|, in units of eps.
double error_in_eps(const std::vector<double>& y, double lambda) {
    std::vector<double> trend(y.size());
    EXPECT_EQ(trendsplit_symbol()(y.data(), static_cast<std::uint32_t>(y.size()), lambda, trend.data(), 1),
              TRENDSPLIT_OK);
    const std::vector<Quad> exact = quad_trend(y, lambda);
    Quad worst = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        const Quad difference = static_cast<Quad>(trend[i]) - exact[i];
        worst = std::max(worst, difference < 0 ? -difference : difference);
    }
    return static_cast<double>(worst) / reference::max_abs(y) / std::numeric_limits<double>::epsilon();
}

// Measured on these series: from 3 eps at lambda = 1 to 0.01-0.9 eps * lambda
// from lambda = 100 on, with no trend in n; the bound leaves room for other
// data.
TEST(Accuracy, ErrorStaysWithinEpsTimesLambdaWhateverTheLength) {
    for (const double lambda : {1.0, 10.0, 1e2, 1e3, 1e4, 1e6, 1e8, 1e10, 1e12, 1e14}) {
        std::vector<std::vector<double>> series = {reference::gdp_series()};
        for (const std::size_t n : {50u, 500u, 5000u}) {
            series.push_back(reference::wavy_series(n, static_cast<std::uint32_t>(n)));
        }
        for (const std::vector<double>& y : series) {
            EXPECT_LE(error_in_eps(y, lambda), lambda + 8.0) << "n = " << y.size() << ", lambda = " << lambda;
        }
    }
}

}  // namespace
