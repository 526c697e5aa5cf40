// Many series of one length at once. The pivots and the multipliers of the
// elimination depend only on the length and the weight; only the right-hand
// side reads the data. So the series of one length share one factor, and
// their right-hand sides run side by side in the lanes of a vector register,
// each lane through the very binary64 operations, in the very order, of the
// library's own sweep: every lane's result is bit for bit what trendsplit()
// gives for that series alone.
#ifndef TRENDSPLIT_LANES_HPP
#define TRENDSPLIT_LANES_HPP

#include <cstddef>
#include <cstdint>

namespace trendsplit_internal {

// L doubles in one vector register (one double for L = 1), GCC's vector
// extension: arithmetic lane by lane, each lane's binary64 operations those
// of a double alone.
template <int L>
struct VectorOf {
    typedef double type __attribute__((vector_size(8 * L)));
};

// What the elimination of a system of `count` rows leaves that does not
// depend on the data, row by row: the coefficients that the right-hand side
// of row i meets (alpha, the assembled f of row i-2, the pivot) and the
// factor's two super-diagonals (beta, gamma). Five arrays of count doubles
// that the caller provides.
struct Factor {
    std::uint32_t count;
    double* alpha;
    double* f_prev2;
    double* pivot;
    double* beta;
    double* gamma;
};

// Filters series[0 .. lanes-1] (each factor.count values, `stride` apart:
// 1 for contiguous series, the row length of a table whose series lie side
// by side) into output[0 .. lanes-1], laid out alike, with one factor;
// output[l] may be series[l]. With a stride other than 1 the series are
// neighbours in each row: series[l] is series[0] + l, output[l] output[0] +
// l. `z` holds factor.count * lanes doubles of scratch. `upcoming`, when not
// null, names the contiguous series[0 .. lanes-1] of the next call: the
// sweep asks for them, and for its own output lines, ahead of use
// (prefetching changes no value).
using LaneSweep = void (*)(const Factor& factor, const double* const* series, double* const* output,
                           std::size_t stride, std::int32_t want_trend, double* z, const double* const* upcoming);

// The factors of every system of up to `longest` rows under one weight, from
// one elimination. Rows 0 .. m-3 of the system of m rows are those of every
// longer system; only its last two rows are its own. So the shared rows are
// eliminated once, for the longest, and each length adds its two end rows,
// with the library's own band values and elimination step. `memory` holds
// 5 * longest doubles (longest >= 6) for the five arrays.
class LengthFactors {
public:
    LengthFactors(double lambda, std::uint32_t longest, double* memory) noexcept;

    // Whether the system of `count` rows eliminates without an exactly zero
    // pivot (false below 6 and above longest).
    bool regular(std::uint32_t count) const noexcept;

    // The factor of the regular system of `count` rows. Valid until the next
    // call: its end rows are written over the shared ones, which the next
    // call puts back.
    const Factor& factor(std::uint32_t count) noexcept;

private:
    // Rows count-2 and count-1: written to `rows` (pivot, beta, gamma,
    // alpha, f_prev2 of each), or null to check them only. False at a zero
    // pivot.
    bool eliminate_end_rows(std::uint32_t count, double* rows) const noexcept;

    double lambda_;
    std::uint32_t longest_;
    std::uint32_t shared_regular_ = 0;  // shared rows 0 .. shared_regular_-1 have non-zero pivots
    Factor factor_;
    std::uint32_t written_ = 0;  // the length whose end rows are written, 0 for none
    double saved_[10] = {};      // the shared values that they cover
};

// A way of running the lanes: its name, how many series it takes at once,
// and its sweep (null for "scalar": one library call per series).
struct Kernel {
    const char* name;
    int lanes;
    LaneSweep sweep;
    // The next narrower kernel that this processor runs, for the series
    // left over when fewer than `lanes` remain; null when one lane at a
    // time is next.
    const Kernel* narrower;
    // For series side by side (rows far apart): how many it takes at once
    // and its sweep, the same operations in more groups.
    int rows_lanes;
    LaneSweep rows_sweep;
};

// The sweep of one series at a time with a factor, for the series left over
// when fewer than a kernel's lanes remain.
extern const LaneSweep single_lane_sweep;

// The kernel in use: the first of avx2, avx512, sse2 (neon on aarch64, a
// two-wide vector elsewhere) that this processor runs, or the one that the
// environment variable TRENDSPLIT_KERNEL names (scalar, sse2, avx2, avx512,
// neon, vector2) when the processor runs it. Chosen once.
const Kernel& selected_kernel() noexcept;

}  // namespace trendsplit_internal

#endif
