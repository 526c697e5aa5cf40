// Internal routines of trendsplit: the penalty bands and their solver.
// Not part of the public interface and not exported from the shared library;
// declared here so that the tests can exercise each step on its own.
#ifndef TRENDSPLIT_PENALTY_SYSTEM_HPP
#define TRENDSPLIT_PENALTY_SYSTEM_HPP

#include <cstdint>

namespace trendsplit_internal {

// The upper half of the symmetric pentadiagonal matrix M = I + lambda * D'D,
// one array of `count` doubles per band. After assembly:
//   diagonal[i] = M[i][i],   upper1[i] = M[i][i+1],   upper2[i] = M[i][i+2],
// with the entries that fall outside the matrix set to zero. The forward
// elimination overwrites them with the factor (see eliminate_forward).
struct PenaltyBands {
    double* diagonal;
    double* upper1;
    double* upper2;
};

// Writes every element of the three bands for `count` >= 6 observations and
// the weight `lambda`.
void assemble_bands(std::uint32_t count, double lambda, const PenaltyBands& bands) noexcept;

// Forward elimination without row exchanges. Reads the right-hand side `rhs`
// and turns each row i of M * x = rhs into
//   x[i] + beta[i] * x[i+1] + gamma[i] * x[i+2] = z[i],
// storing beta over upper1, gamma over upper2 and z over diagonal.
// Returns false, and stops, at the first pivot that is exactly zero; rows from
// that one on keep their assembled values.
bool eliminate_forward(std::uint32_t count, const PenaltyBands& bands, const double* rhs) noexcept;

// Back-substitution through the factored bands, last row first. Writes the
// solution x to `output` when `want_trend` is non-zero, otherwise series - x.
// `output` may be `series`: each output[i] is written only after series[i]
// has been read.
void substitute_backward(std::uint32_t count, const PenaltyBands& bands, const double* series,
                         double* output, std::int32_t want_trend) noexcept;

}  // namespace trendsplit_internal

#endif
