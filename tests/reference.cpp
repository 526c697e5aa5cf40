/*
 * Builds the matrix I + lambda D'D densely in long double and solves it by Gaussian elimination
 * with partial pivoting, so the tests have a trend computed without any band formula. dense_trend
 * joins penalty_matrix and dense_solve; condition_number calls dense_solve once per unit vector to
 * form the inverse column by column and multiplies the two infinity norms. wavy_series and
 * gdp_series supply the inputs, and max_abs and same_bits compare outputs.
 */
#include "reference.hpp"

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace reference {

// Each row r of D adds lambda times the outer product of (1, -2, 1) to the 3 by 3 block at (r, r).
// For n = 3 the diagonal becomes 1 + lambda, 1 + 4 lambda, 1 + lambda, with -2 lambda beside it
// and lambda two places off. For n below 3, D has no rows and the result is the identity.
Matrix penalty_matrix(std::size_t n, long double lambda) {
    Matrix m(n, std::vector<long double>(n, 0.0L));
    for (std::size_t i = 0; i < n; ++i) {
        m[i][i] = 1.0L;
    }
    const long double row[3] = {1.0L, -2.0L, 1.0L};
    // Writing r + 2 < n rather than r < n - 2 keeps the unsigned bound from wrapping when n is 0
    // or 1.
    for (std::size_t r = 0; r + 2 < n; ++r) {
        for (std::size_t a = 0; a < 3; ++a) {
            for (std::size_t b = 0; b < 3; ++b) {
                m[r + a][r + b] += lambda * row[a] * row[b];
            }
        }
    }
    return m;
}

// m and rhs are taken by value, so condition_number can pass the same matrix to each solve without
// earlier solves spoiling it.
std::vector<long double> dense_solve(Matrix m, std::vector<long double> rhs) {
    const std::size_t n = rhs.size();
    for (std::size_t k = 0; k < n; ++k) {
        // The pivot is the largest magnitude in column k at or below row k; its row and its
        // right-hand side are swapped together to keep the system unchanged.
        std::size_t pivot_row = k;
        for (std::size_t r = k + 1; r < n; ++r) {
            if (std::fabs(m[r][k]) > std::fabs(m[pivot_row][k])) {
                pivot_row = r;
            }
        }
        std::swap(m[k], m[pivot_row]);
        std::swap(rhs[k], rhs[pivot_row]);
        // Only an exact zero is refused: after pivoting it means the whole column below the
        // diagonal is zero, while a tiny pivot is solved as it stands.
        if (m[k][k] == 0.0L) {
            throw std::runtime_error("reference matrix is singular");
        }
        for (std::size_t r = k + 1; r < n; ++r) {
            const long double factor = m[r][k] / m[k][k];
            // Columns left of k are already zero in every row below k, so the update starts at
            // column k.
            for (std::size_t c = k; c < n; ++c) {
                m[r][c] -= factor * m[k][c];
            }
            rhs[r] -= factor * rhs[k];
        }
    }
    std::vector<long double> x(n);
    // The test k-- > 0 runs k from n - 1 down to 0 without unsigned wrap and does nothing when n
    // is 0.
    for (std::size_t k = n; k-- > 0;) {
        long double sum = rhs[k];
        for (std::size_t c = k + 1; c < n; ++c) {
            sum -= m[k][c] * x[c];
        }
        x[k] = sum / m[k][k];
    }
    return x;
}

// Copying y into long double keeps the whole elimination in extended precision, not just its sums.
std::vector<long double> dense_trend(const std::vector<double>& y, double lambda) {
    return dense_solve(penalty_matrix(y.size(), lambda), std::vector<long double>(y.begin(), y.end()));
}

// The infinity norm is the largest row sum of magnitudes, and the condition number is that norm of
// M times that norm of its inverse.
long double condition_number(const Matrix& m) {
    const std::size_t n = m.size();
    auto row_sum_norm = [n](const Matrix& a) {
        long double norm = 0.0L;
        for (const auto& row : a) {
            long double sum = 0.0L;
            for (std::size_t c = 0; c < n; ++c) {
                sum += std::fabs(row[c]);
            }
            norm = std::max(norm, sum);
        }
        return norm;
    };
    Matrix inverse(n, std::vector<long double>(n));
    for (std::size_t c = 0; c < n; ++c) {
        // Column c of the inverse is the solution of M x = e_c, so n solves fill the inverse.
        std::vector<long double> unit(n, 0.0L);
        unit[c] = 1.0L;
        const std::vector<long double> column = dense_solve(m, unit);
        for (std::size_t r = 0; r < n; ++r) {
            inverse[r][c] = column[r];
        }
    }
    return row_sum_norm(m) * row_sum_norm(inverse);
}

std::vector<double> wavy_series(std::size_t n, std::uint32_t seed) {
    // A fixed seed gives the same series on each run and platform, since mt19937's output sequence
    // is fixed by the standard.
    std::mt19937 generator(seed);
    std::vector<double> y(n);
    for (std::size_t t = 0; t < n; ++t) {
        // generator() lies in [0, 2^32), so dividing by 2^32 and subtracting 0.5 gives noise in
        // [-0.5, 0.5); at t = 0 the value is 100 plus 3 times that, so between 98.5 and 101.5.
        const double noise = static_cast<double>(generator()) / 4294967296.0 - 0.5;
        y[t] = 100.0 + 0.37 * static_cast<double>(t) +
               8.0 * std::sin(static_cast<double>(t) * 0.41) + 3.0 * noise;
    }
    return y;
}

std::vector<double> gdp_series() {
    // TRENDSPLIT_DATA_DIR must expand to a string literal, which is joined at compile time to the
    // file name.
    std::ifstream file(TRENDSPLIT_DATA_DIR "/us-real-gdp-quarterly.csv");
    if (!file) {
        throw std::runtime_error("cannot open the GDP data file");
    }
    std::string line;
    std::getline(file, line);  // header
    std::vector<double> values;
    while (std::getline(file, line)) {
        // Only the text after the first comma is read as the value; a line with no comma is
        // skipped, and std::stod throws on text that starts with no number.
        const std::size_t comma = line.find(',');
        if (comma != std::string::npos) {
            values.push_back(std::stod(line.substr(comma + 1)));
        }
    }
    return values;
}

double max_abs(const std::vector<double>& v) {
    // Starting at 0 returns 0 for an empty vector; a NaN element is passed over, since std::max(m,
    // NaN) returns m when the comparison is false.
    double m = 0.0;
    for (double x : v) {
        m = std::max(m, std::fabs(x));
    }
    return m;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    // The sizes are compared first so memcmp never reads past the shorter buffer; equal NaN bit
    // patterns match, while +0 and -0 differ.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

}  // namespace reference
