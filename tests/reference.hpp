// Independent references for the tests: the penalised second-difference
// system assembled densely from D and solved in extended precision, and the
// test series.
#ifndef TRENDSPLIT_TESTS_REFERENCE_HPP
#define TRENDSPLIT_TESTS_REFERENCE_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace reference {

using Matrix = std::vector<std::vector<long double>>;

// M = I + lambda * D'D built from the rows (1, -2, 1) of D, not from any band
// formula.
Matrix penalty_matrix(std::size_t n, long double lambda);

// Solves M x = rhs by Gaussian elimination with partial pivoting in long
// double.
std::vector<long double> dense_solve(Matrix m, std::vector<long double> rhs);

// The trend of y under lambda, by dense_solve.
std::vector<long double> dense_trend(const std::vector<double>& y, double lambda);

// Infinity-norm condition number of M, through its explicit inverse.
long double condition_number(const Matrix& m);

// A reproducible series of n values: a drift, a cycle and noise, around 100.
std::vector<double> wavy_series(std::size_t n, std::uint32_t seed);

// The quarterly US GDP values shipped with the project.
std::vector<double> gdp_series();

double max_abs(const std::vector<double>& v);

inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every element identical to the bit.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace reference

#endif
