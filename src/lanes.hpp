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

// Fills `factor` for its count (>= 6) and the weight, with the library's own
// band values and elimination step. False when a pivot is exactly zero.
bool factor_system(double lambda, const Factor& factor) noexcept;

// Filters series[0 .. lanes-1] (each factor.count values, contiguous) into
// output[0 .. lanes-1] with one factor; output[l] may be series[l]. `z`
// holds factor.count * lanes doubles of scratch.
using LaneSweep = void (*)(const Factor& factor, const double* const* series, double* const* output,
                           std::int32_t want_trend, double* z);

// regular[m], for m from 0 to longest: whether the system of m rows under
// the weight eliminates without an exactly zero pivot (false below 6). One
// pass: every length shares its first rows with the longer ones.
void regular_lengths(double lambda, std::uint32_t longest, bool* regular) noexcept;

// A way of running the lanes: its name, how many series it takes at once,
// and its sweep (null for "scalar": one library call per series).
struct Kernel {
    const char* name;
    int lanes;
    LaneSweep sweep;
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
