// The lane kernels and their choice at run time.

#include "split/lanes.hpp"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/penalty_system.hpp"
#include "trendsplit_companion.h"

namespace trendsplit_internal {

LengthFactors::LengthFactors(double lambda, std::uint32_t longest, double* memory) noexcept
    : lambda_(lambda),
      longest_(longest),
      factor_{longest, memory, memory + longest, memory + 2 * std::size_t{longest}, memory + 3 * std::size_t{longest},
              memory + 4 * std::size_t{longest}} {
    if (longest < TRENDSPLIT_MIN_COUNT) {
        return;
    }
    // The rows that every system of at most `longest` rows shares: 0 ..
    // longest-3. What row i+1 meets from them (alpha, f_prev2) is stored as
    // soon as row i is eliminated, for the end rows of each length.
    const PenaltyRows rows(lambda);
    EliminationState state;
    factor_.alpha[0] = state.alpha;
    factor_.f_prev2[0] = state.f_prev2;
    for (std::uint32_t i = 0; i + 2 < longest; ++i) {
        const BandRow& band = rows.row(i, longest);
        FactorRow row{};
        if (!eliminate_row(state, band.d, band.e, band.f, 0.0, row)) {
            break;
        }
        factor_.pivot[i] = row.pivot;
        factor_.beta[i] = row.beta;
        factor_.gamma[i] = row.gamma;
        factor_.alpha[i + 1] = state.alpha;
        factor_.f_prev2[i + 1] = state.f_prev2;
        shared_regular_ = i + 1;
    }
    // The rows not reached are zero, so that saving them reads set values.
    for (std::uint32_t i = shared_regular_; i < longest; ++i) {
        factor_.pivot[i] = factor_.beta[i] = factor_.gamma[i] = 0.0;
        if (i > shared_regular_) {
            factor_.alpha[i] = factor_.f_prev2[i] = 0.0;
        }
    }
}

bool LengthFactors::eliminate_end_rows(std::uint32_t count, double* rows) const noexcept {
    // The state after the shared row count-3, as the elimination leaves it.
    const std::uint32_t last_shared = count - 3;
    EliminationState state;
    state.beta_prev = factor_.beta[last_shared];
    state.gamma_prev = factor_.gamma[last_shared];
    state.gamma_prev2 = factor_.gamma[last_shared - 1];
    state.f_prev = PenaltyRows(lambda_).row(last_shared, longest_).f;
    state.f_prev2 = factor_.f_prev2[count - 2];
    state.alpha = factor_.alpha[count - 2];
    const PenaltyRows bands(lambda_);
    for (const BandRow* band : {&bands.before_last, &bands.last}) {
        const double alpha = state.alpha, f_prev2 = state.f_prev2;
        FactorRow row{};
        if (!eliminate_row(state, band->d, band->e, band->f, 0.0, row)) {
            return false;
        }
        if (rows != nullptr) {
            const double values[5] = {row.pivot, row.beta, row.gamma, alpha, f_prev2};
            std::memcpy(rows, values, sizeof values);
            rows += 5;
        }
    }
    return true;
}

bool LengthFactors::regular(std::uint32_t count) const noexcept {
    return count >= TRENDSPLIT_MIN_COUNT && count <= longest_ && shared_regular_ >= count - 2 &&
           eliminate_end_rows(count, nullptr);
}

const Factor& LengthFactors::factor(std::uint32_t count) noexcept {
    double* const* const arrays[5] = {&factor_.pivot, &factor_.beta, &factor_.gamma, &factor_.alpha,
                                      &factor_.f_prev2};
    if (written_ != 0) {
        for (int k = 0; k < 10; ++k) {
            (*arrays[k % 5])[written_ - 2 + k / 5] = saved_[k];
        }
    }
    double rows[10];
    eliminate_end_rows(count, rows);
    for (int k = 0; k < 10; ++k) {
        double& value = (*arrays[k % 5])[count - 2 + k / 5];
        saved_[k] = value;
        value = rows[k];
    }
    written_ = count;
    factor_.count = count;
    return factor_;
}

namespace {

// How many vectors of series each kernel runs at once: enough independent
// recurrences to cover the latency of a division (measured on an AMD EPYC
// with AVX-512: 3 vectors of 4 fastest, then 4 of 8; see docs/tables.md).
constexpr int kGroups2 = 3, kGroups4 = 3, kGroups8 = 4;

// Series side by side, rows far apart, take more groups at once where the
// workspace holds them: each pass over the rows then reads more of each
// row's stretch (measured with avx2, six groups against three: a few per
// cent faster on 200 x 10^5, a quarter on 10^4 x 200; column-ordered
// series, read in streams, are slower with six).
constexpr int kRowGroups2 = 6, kRowGroups4 = 6, kRowGroups8 = 4;

// A workspace of TRENDSPLIT_SPLIT_WORKSPACE_PER_ROW per row holds the factor
// and the widest kernel's right-hand sides.
static_assert(5 + 8 * kGroups8 <= TRENDSPLIT_SPLIT_WORKSPACE_PER_ROW && 5 + 2 * kRowGroups2 <= TRENDSPLIT_SPLIT_WORKSPACE_PER_ROW &&
                  5 + 4 * kRowGroups4 <= TRENDSPLIT_SPLIT_WORKSPACE_PER_ROW &&
                  5 + 8 * kRowGroups8 <= TRENDSPLIT_SPLIT_WORKSPACE_PER_ROW,
              "the split's workspace per row is too small");
// A block of TRENDSPLIT_LANE_BLOCK columns fills every kernel's lanes, and
// TRENDSPLIT_LANE_STEP columns the narrowest's.
static_assert(TRENDSPLIT_LANE_BLOCK % (2 * kGroups2) == 0 && TRENDSPLIT_LANE_BLOCK % (4 * kGroups4) == 0 &&
                  TRENDSPLIT_LANE_BLOCK % (8 * kGroups8) == 0 && TRENDSPLIT_LANE_BLOCK % (2 * kRowGroups2) == 0 &&
                  TRENDSPLIT_LANE_BLOCK % (4 * kRowGroups4) == 0 && TRENDSPLIT_LANE_BLOCK % (8 * kRowGroups8) == 0 &&
                  TRENDSPLIT_LANE_STEP == 2 * kGroups2,
              "the lanes' blocks do not fit the kernels");

// Rows ahead that a sweep of series side by side asks for.
constexpr std::uint32_t kRowsAhead = 24;


// Asks for every cache line of the kLanes neighbouring doubles from `at`
// on, to be read (kWrite 0) or written (kWrite 1): one address every eight
// doubles (a line's worth), and the last double, whose line the others miss
// where the stretch does not start a line.
template <int kLanes, int kWrite>
[[gnu::always_inline]] inline void ask_for_stretch(const double* at) {
    for (int k = 0; k < kLanes; k += 8) {
        __builtin_prefetch(at + k, kWrite, 3);
    }
    if (kLanes > 1) {
        __builtin_prefetch(at + kLanes - 1, kWrite, 3);
    }
}

// The forward sweep of the right-hand sides and the back-substitution of
// G groups of L series, with the formulas of penalty_system.hpp. The groups'
// recurrences are independent, so G of them keep the arithmetic units busy
// while each waits for its division. Inlined into each kernel, so that it is
// compiled for that kernel's instructions.
template <int L, int G, bool kTrend, bool kSideBySide>
[[gnu::always_inline]] inline void sweep_groups(const Factor& factor, const double* const* series,
                                                double* const* output, std::size_t stride, double* z,
                                                const double* const* upcoming) {
    using V = typename VectorOf<L>::type;
    constexpr int kLanes = L * G;
    const std::uint32_t n = factor.count;
    V z_prev[G] = {}, z_prev2[G] = {};
    for (std::uint32_t i = 0; i < n; ++i) {
        // Short series streamed from memory: while this group is swept, the
        // next group's inputs and this group's output lines are asked for,
        // a cache line (eight doubles) of each lane every eighth row.
        if (upcoming != nullptr && !kSideBySide && i % 8 == 0) {
            for (int l = 0; l < kLanes; ++l) {
                __builtin_prefetch(upcoming[l] + i, 0, 3);
                __builtin_prefetch(output[l] + i, 1, 3);
            }
        }
        // Series side by side: each row of them lies far from the last, where
        // no prefetcher of the processor follows; it is asked for some rows
        // ahead, every line of the lanes' stretch of it.
        if (kSideBySide && upcoming != nullptr) {
            ask_for_stretch<kLanes, 0>(upcoming[0] + i * stride);
        } else if (kSideBySide && i + kRowsAhead < n) {
            ask_for_stretch<kLanes, 0>(series[0] + (i + kRowsAhead) * stride);
        }
        for (int g = 0; g < G; ++g) {
            V r;
            if (kSideBySide) {
                std::memcpy(&r, series[0] + i * stride + g * L, sizeof r);
            } else {
                for (int l = 0; l < L; ++l) {
                    r[l] = series[g * L + l][i * stride];
                }
            }
            V z_i;
            transformed_rhs(z_i, r, z_prev2[g], factor.f_prev2[i], z_prev[g], factor.alpha[i], factor.pivot[i]);
            std::memcpy(z + std::size_t{i} * kLanes + g * L, &z_i, sizeof z_i);
            z_prev2[g] = z_prev[g];
            z_prev[g] = z_i;
        }
    }
    // Each output[l][i] is written after series[l][i] is read for the last
    // time, so that output may be series.
    const auto put = [&](std::uint32_t i, int g, const V& x) {
        if (kSideBySide) {
            V value = x;
            if (!kTrend) {
                std::memcpy(&value, series[0] + i * stride + g * L, sizeof value);
                value -= x;
            }
            std::memcpy(output[0] + i * stride + g * L, &value, sizeof value);
            return;
        }
        for (int l = 0; l < L; ++l) {
            output[g * L + l][i * stride] = kTrend ? x[l] : series[g * L + l][i * stride] - x[l];
        }
    };
    V x_next[G], x_next2[G] = {};
    for (int g = 0; g < G; ++g) {
        x_next[g] = z_prev[g];
        put(n - 1, g, x_next[g]);
    }
    for (std::uint32_t i = n - 1; i-- > 0;) {
        if (kSideBySide && i >= kRowsAhead) {
            ask_for_stretch<kLanes, 1>(output[0] + (i - kRowsAhead) * stride);
        }
        for (int g = 0; g < G; ++g) {
            V z_i;
            std::memcpy(&z_i, z + std::size_t{i} * kLanes + g * L, sizeof z_i);
            V x;
            substituted(x, z_i, factor.beta[i], x_next[g], factor.gamma[i], x_next2[g]);
            put(i, g, x);
            x_next2[g] = x_next[g];
            x_next[g] = x;
        }
    }
}

template <int L, int G>
[[gnu::always_inline]] inline void sweep(const Factor& factor, const double* const* series, double* const* output,
                                         std::size_t stride, std::int32_t want_trend, double* z,
                                         const double* const* upcoming) {
    // Series side by side are neighbours in each row: a date of a group's
    // lanes is one vector load and one store.
    if (stride != 1) {
        if (want_trend != 0) {
            sweep_groups<L, G, true, true>(factor, series, output, stride, z, upcoming);
        } else {
            sweep_groups<L, G, false, true>(factor, series, output, stride, z, upcoming);
        }
    } else if (want_trend != 0) {
        sweep_groups<L, G, true, false>(factor, series, output, stride, z, upcoming);
    } else {
        sweep_groups<L, G, false, false>(factor, series, output, stride, z, upcoming);
    }
}

void sweep_1(const Factor& f, const double* const* s, double* const* o, std::size_t d, std::int32_t t,
             double* z, const double* const* u) {
    sweep<1, 1>(f, s, o, d, t, z, u);
}

void sweep_2(const Factor& f, const double* const* s, double* const* o, std::size_t d, std::int32_t t,
             double* z, const double* const* u) {
    sweep<2, kGroups2>(f, s, o, d, t, z, u);
}

void rows_sweep_2(const Factor& f, const double* const* s, double* const* o, std::size_t d, std::int32_t t,
                  double* z, const double* const* u) {
    sweep<2, kRowGroups2>(f, s, o, d, t, z, u);
}

// The AVX kernels on Linux and other ELF systems only: on Windows the
// compilers do not keep the stack 32-byte aligned for the vectors they spill.
#if defined(__x86_64__) && !defined(_WIN32)
[[gnu::target("avx2")]] void sweep_4(const Factor& f, const double* const* s, double* const* o, std::size_t d,
                                     std::int32_t t, double* z, const double* const* u) {
    sweep<4, kGroups4>(f, s, o, d, t, z, u);
}

[[gnu::target("avx2")]] void rows_sweep_4(const Factor& f, const double* const* s, double* const* o, std::size_t d,
                                          std::int32_t t, double* z, const double* const* u) {
    sweep<4, kRowGroups4>(f, s, o, d, t, z, u);
}

[[gnu::target("avx512f")]] void sweep_8(const Factor& f, const double* const* s, double* const* o, std::size_t d,
                                        std::int32_t t, double* z, const double* const* u) {
    sweep<8, kGroups8>(f, s, o, d, t, z, u);
}
#endif

// Every kernel this build has, in the order preferred, with whether the
// processor runs it.
struct Candidate {
    Kernel kernel;
    bool runs;
};

// The kernels, each with the narrower one that takes its leftovers. Every
// processor that runs AVX-512 runs AVX2, and every x86-64 one SSE2.
#if defined(__x86_64__) && !defined(_WIN32)
const Kernel kSse2{"sse2", 2 * kGroups2, sweep_2, nullptr, 2 * kRowGroups2, rows_sweep_2};
const Kernel kAvx2{"avx2", 4 * kGroups4, sweep_4, &kSse2, 4 * kRowGroups4, rows_sweep_4};
const Kernel kAvx512{"avx512", 8 * kGroups8, sweep_8, &kAvx2, 8 * kRowGroups8, sweep_8};
#elif defined(__x86_64__) || defined(__i386__)
const Kernel kSse2{"sse2", 2 * kGroups2, sweep_2, nullptr, 2 * kRowGroups2, rows_sweep_2};
#elif defined(__aarch64__)
const Kernel kNeon{"neon", 2 * kGroups2, sweep_2, nullptr, 2 * kRowGroups2, rows_sweep_2};
#else
const Kernel kVector2{"vector2", 2 * kGroups2, sweep_2, nullptr, 2 * kRowGroups2, rows_sweep_2};
#endif
const Kernel kScalar{"scalar", 1, nullptr, nullptr, 1, nullptr};

Kernel choose() {
#if defined(__x86_64__) && !defined(_WIN32)
    __builtin_cpu_init();
    const Candidate candidates[] = {
        // AVX2 first: on the processors measured, four-wide divisions in
        // three independent groups beat eight-wide ones.
        {kAvx2, __builtin_cpu_supports("avx2") != 0},
        {kAvx512, __builtin_cpu_supports("avx512f") != 0},
        {kSse2, true},
        {kScalar, true},
    };
#elif defined(__x86_64__) || defined(__i386__)
    const Candidate candidates[] = {{kSse2, true}, {kScalar, true}};
#elif defined(__aarch64__)
    const Candidate candidates[] = {{kNeon, true}, {kScalar, true}};
#else
    const Candidate candidates[] = {{kVector2, true}, {kScalar, true}};
#endif
    const char* wanted = std::getenv("TRENDSPLIT_KERNEL");
    for (const Candidate& candidate : candidates) {
        if (candidate.runs && wanted != nullptr && std::strcmp(wanted, candidate.kernel.name) == 0) {
            return candidate.kernel;
        }
    }
    for (const Candidate& candidate : candidates) {
        if (candidate.runs) {
            return candidate.kernel;
        }
    }
    return candidates[0].kernel;  // not reached: "scalar" always runs
}

}  // namespace

const LaneSweep single_lane_sweep = sweep_1;

const Kernel& selected_kernel() noexcept {
    static const Kernel chosen = choose();
    return chosen;
}

}  // namespace trendsplit_internal

extern "C" TRENDSPLIT_EXPORT const char* TRENDSPLIT_CALL trendsplit_kernel(void) noexcept {
    return trendsplit_internal::selected_kernel().name;
}
