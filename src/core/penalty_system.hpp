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

// The assembled values d = M[i][i], e = M[i][i+1], f = M[i][i+2] of one row,
// and the penalty's part of d, lambda (D'D)[i][i], to which d adds 1. A
// system that weighs its observations adds the row's weight instead, so
// that a weight of 1 gives d to the bit.
struct BandRow {
    double d, e, f, penalty;
};

// The five kinds of row of M = I + lambda * D'D. D'D has the rows
// (1 -2 1), (-2 5 -4 1), interior (1 -4 6 -4 1), then the mirror image at the
// end; each product is formed first and 1 added after it. This is the only
// place where these values are formed: the assembly, the one-sided pass and
// every kernel take them from here, so their bits cannot drift apart.
struct PenaltyRows {
    BandRow first, second, interior, before_last, last;

    explicit PenaltyRows(double lambda) noexcept
        : first{lambda + 1.0, lambda * -2.0, lambda, lambda},
          second{lambda * 5.0 + 1.0, lambda * -4.0, lambda, lambda * 5.0},
          interior{lambda * 6.0 + 1.0, lambda * -4.0, lambda, lambda * 6.0},
          before_last{lambda * 5.0 + 1.0, lambda * -2.0, 0.0, lambda * 5.0},
          last{lambda + 1.0, 0.0, 0.0, lambda} {}

    // Row i of a system of `count` >= 6 rows.
    const BandRow& row(std::uint32_t i, std::uint32_t count) const noexcept {
        return i == 0 ? first : i == 1 ? second : i + 2 < count ? interior : i + 2 == count ? before_last : last;
    }
};

// Writes every element of the three bands for `count` >= 6 observations and
// the weight `lambda`.
void assemble_bands(std::uint32_t count, double lambda, const PenaltyBands& bands) noexcept;

// What the forward elimination carries from one row to the next: beta, gamma,
// z and the assembled f of the two rows before, and alpha, the coefficient
// that the next row keeps on its first sub-diagonal. All zero before row 0,
// so that the terms of rows -1 and -2 vanish.
struct EliminationState {
    double beta_prev = 0.0;
    double gamma_prev = 0.0, gamma_prev2 = 0.0;
    double z_prev = 0.0, z_prev2 = 0.0;
    double f_prev = 0.0, f_prev2 = 0.0;
    double alpha = 0.0;
};

// One row of the factor: x[i] + beta * x[i+1] + gamma * x[i+2] = z, and
// the pivot it was divided by.
struct FactorRow {
    double beta, gamma, z, pivot;
};

// The transformed right-hand side of a row, written to z: the only place
// where its grouping stands. T is double, or a vector of doubles for several
// series at once (each lane rounds as the scalar does); C is double or T.
// Everything passes by reference, so that no vector crosses a call by value,
// whose convention would differ between instruction sets.
template <class T, class C>
inline void transformed_rhs(T& z, const T& r, const T& z_prev2, const C& f_prev2, const T& z_prev, const C& alpha,
                            const C& pivot) noexcept {
    z = ((r - z_prev2 * f_prev2) - z_prev * alpha) / pivot;
}

// One step of the back-substitution: x[i] from z[i] and the two values after
// it, written to x. The only place where its grouping stands; T and C as
// above.
template <class T, class C>
inline void substituted(T& x, const T& z, const C& beta, const T& x_next, const C& gamma, const T& x_next2) noexcept {
    x = (z - beta * x_next) - gamma * x_next2;
}

// Eliminates one row whose assembled band values are d, e, f and whose
// right-hand side is r, and advances `state` to the next row. Returns false,
// leaving `state` as it was, when the pivot is exactly zero.
//
// Row i of M has, left of the diagonal, f[i-2] and e[i-1] (symmetry).
// Eliminating row i-2 leaves alpha[i] = e[i-1] - f[i-2] * beta[i-2] as the
// first sub-diagonal; eliminating row i-1 then clears it. This is the only
// place where these formulas stand; their grouping fixes every output bit.
inline bool eliminate_row(EliminationState& state, double d, double e, double f, double r,
                          FactorRow& row) noexcept {
    const double pivot = (d - state.alpha * state.beta_prev) - state.f_prev2 * state.gamma_prev2;
    if (pivot == 0.0) {
        return false;
    }
    row.beta = (e - state.alpha * state.gamma_prev) / pivot;
    row.gamma = f / pivot;
    transformed_rhs(row.z, r, state.z_prev2, state.f_prev2, state.z_prev, state.alpha, pivot);
    row.pivot = pivot;
    const double alpha_next = e - state.f_prev * state.beta_prev;

    state.gamma_prev2 = state.gamma_prev;
    state.z_prev2 = state.z_prev;
    state.f_prev2 = state.f_prev;
    state.beta_prev = row.beta;
    state.gamma_prev = row.gamma;
    state.z_prev = row.z;
    state.f_prev = f;
    state.alpha = alpha_next;
    return true;
}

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

// The steps of a call once its bands exist: the series copied to output
// as the right-hand side, the bands assembled, the forward elimination and
// the back-substitution. Returns TRENDSPLIT_OK, or TRENDSPLIT_ZERO_PIVOT with
// output holding the copy of the series. count >= 6.
std::int32_t solve_in_bands(const double* series, std::uint32_t count, double lambda, double* output,
                            std::int32_t want_trend, const PenaltyBands& bands) noexcept;

}  // namespace trendsplit_internal

#endif
