// The band-pass filters: the cycle is what has periods between p_l and
// p_u. The fixed filter is a symmetric moving average of K leads and lags
// whose weights sum to zero (Baxter and King, Review of Economics and
// Statistics, 1999); the full-sample filter projects the ideal filter onto
// the whole sample under a random walk, the drift removed first
// (Christiano and Fitzgerald, International Economic Review, 2003); and
// their fixed random-walk and stationary variants. The trend is y less the
// filter of the band 2 .. p_u, so that the part faster than p_l (the
// irregular, y - trend - cycle) is in neither.
//
// The ideal weights are B(0) = 2/p_l - 2/p_u and B(j) = (sin(2 pi j/p_l) -
// sin(2 pi j/p_u)) / (pi j), each sine's argument reduced exactly (fmod)
// and the library's own sine; every sum of weights or of weighted values
// is compensated (Neumaier's), in a fixed order: the same bits everywhere,
// within a few units in the last place of the sum of |w y|.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>

#include "request/method_slot.hpp"
#include "core/portable_math.hpp"
#include "split/lanes.hpp"
#include "rules/text.hpp"
#include "trendsplit_companion.h"

namespace trendsplit_internal {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;

enum Variant : std::uint32_t { kFullSample = 0, kFixed = 1, kFixedRandomWalk = 2, kStationary = 3 };
const char* const kVariantNames[] = {"full-sample", "fixed", "fixed-random-walk", "stationary"};

// A sum with its rounding errors carried (Neumaier): the result is within
// a few units in the last place of the sum of the terms' magnitudes.
struct CompensatedSum {
    double sum = 0.0, carried = 0.0;
    void add(double term) noexcept {
        const double total = sum + term;
        carried += std::fabs(sum) >= std::fabs(term) ? (sum - total) + term : (term - total) + sum;
        sum = total;
    }
    double value() const noexcept { return sum + carried; }
};

// sin(2 pi j / period), the argument reduced exactly: 2j mod 2 period.
double sine_of(std::uint32_t j, double period) noexcept {
    return portable_sin_pi(std::fmod(2.0 * j, 2.0 * period) / period);
}

// The ideal band-pass weights B(0 .. count - 1) of the band low .. high.
void ideal_weights(double low, double high, std::uint32_t count, double* weights) noexcept {
    weights[0] = 2.0 / low - 2.0 / high;
    for (std::uint32_t j = 1; j < count; ++j) {
        weights[j] = (sine_of(j, low) - sine_of(j, high)) / (kPi * j);
    }
}

// The fixed filters' weights w(0 .. K): the ideal ones with the correction
// that makes all 2K + 1 sum to zero, spread over them all (the fixed
// filter), or on the outermost two, which take the tail of the ideal
// weights beyond them (random walk).
void fixed_weights(double low, double high, Variant variant, std::uint32_t leads, double* weights) noexcept {
    ideal_weights(low, high, leads + 1, weights);
    if (variant == kFixed) {
        CompensatedSum total;
        total.add(weights[0]);
        for (std::uint32_t j = 1; j <= leads; ++j) {
            total.add(2.0 * weights[j]);
        }
        const double theta = -total.value() / (2.0 * leads + 1.0);
        for (std::uint32_t j = 0; j <= leads; ++j) {
            weights[j] += theta;
        }
        return;
    }
    CompensatedSum inner;
    inner.add(weights[0]);
    for (std::uint32_t j = 1; j < leads; ++j) {
        inner.add(2.0 * weights[j]);
    }
    weights[leads] = -0.5 * inner.value();
}

struct BandSettings {
    double low, high;
    Variant variant;
    std::uint32_t leads;
};

BandSettings band_settings(const RequestSettings& settings) {
    return {settings.period_low, settings.period_high, static_cast<Variant>(settings.variant),
            static_cast<std::uint32_t>(settings.leads)};
}

// The defaults from the dates' observations a year f (quarterly when
// unknown): 1.5 f to 8 f, at least 2, and K = 3 f, the papers' quarterly
// (6, 32, 12), monthly (18, 96, 36) and annual (2, 8, 3) by one rule.
void resolve(RequestSettings& settings) {
    const double per_year = settings.per_year != 0 ? settings.per_year : 4.0;
    if (std::isnan(settings.period_low)) {
        settings.period_low = std::fmax(2.0, 1.5 * per_year);
        settings.period_high = 8.0 * per_year;
    }
    if (std::isnan(settings.variant)) {
        settings.variant = kFullSample;
    }
    if (std::isnan(settings.leads)) {
        settings.leads = std::floor(3.0 * per_year + 0.5);
    }
}

bool fixed_window(Variant variant) { return variant == kFixed || variant == kFixedRandomWalk; }

// The whole-sample filters' weights B(0 .. n - 1) and, for the full-sample
// filter, the tails B~(k) = sum_{j >= k} B(j): B(0) / 2 at 0, then
// -B(0)/2 - sum_{1..k-1} B(j), from the identity, never a truncated series.
void tail_sums(const double* weights, std::uint32_t n, double* tails) noexcept {
    CompensatedSum running;
    running.add(-0.5 * weights[0]);
    tails[0] = 0.5 * weights[0];
    for (std::uint32_t k = 1; k < n; ++k) {
        tails[k] = running.value();
        running.add(-weights[k]);
    }
}

void whole_sample_weights(double low, double high, Variant variant, std::uint32_t n, double* weights,
                          double* tails) noexcept {
    ideal_weights(low, high, n, weights);
    if (variant == kFullSample) {
        tail_sums(weights, n, tails);
    }
}

// sine_of(j, period) for j = 0 .. count - 1 into sines. A whole period
// repeats: 2j mod 2 period is then 2 (j mod period) exactly, the very
// argument, so one period of sines is computed and the rest copied.
void periodic_sines(double period, std::uint32_t count, double* sines) noexcept {
    const bool whole = period == std::floor(period) && period < count;
    const std::uint32_t computed = whole ? static_cast<std::uint32_t>(period) : count;
    for (std::uint32_t j = 0; j < computed; ++j) {
        sines[j] = sine_of(j, period);
    }
    for (std::uint32_t j = computed; j < count; ++j) {
        sines[j] = sines[j - computed];
    }
}

// whole_sample_weights() of the band low .. high and of 2 .. high at once:
// they share the sines of high; the sines of 2, sin(pi j), repeat every
// other j.
void both_bands_weights(double low, double high, Variant variant, std::uint32_t n, double* band_weights,
                        double* band_tails, double* trend_weights, double* trend_tails) noexcept {
    periodic_sines(low, n, band_weights);
    periodic_sines(high, n, trend_weights);
    const double half_turns[2] = {sine_of(0, 2.0), sine_of(1, 2.0)};
    band_weights[0] = 2.0 / low - 2.0 / high;
    trend_weights[0] = 2.0 / 2.0 - 2.0 / high;
    for (std::uint32_t j = 1; j < n; ++j) {
        const double shared = trend_weights[j];
        band_weights[j] = (band_weights[j] - shared) / (kPi * j);
        trend_weights[j] = (half_turns[j & 1] - shared) / (kPi * j);
    }
    if (variant == kFullSample) {
        tail_sums(band_weights, n, band_tails);
        tail_sums(trend_weights, n, trend_tails);
    }
}

// The filter of one band over x[0 .. n - 1] into out (NaN where the fixed
// filters lose dates). `weights` (n, or K + 1, doubles) and `tails` (n)
// receive the filter's weights, or with `ready` hold them already: the
// weights depend on the length alone, so series of one length share them.
void filter(const double* x, std::uint32_t n, double low, double high, Variant variant, std::uint32_t leads,
            double* out, double* weights, double* tails, bool ready) noexcept {
    if (fixed_window(variant)) {
        if (!ready) {
            fixed_weights(low, high, variant, leads, weights);
        }
        for (std::uint32_t t = 0; t < n; ++t) {
            if (t < leads || t + leads >= n) {
                out[t] = kNaN;
                continue;
            }
            CompensatedSum sum;
            for (std::uint32_t k = 0; k <= 2 * leads; ++k) {
                const std::uint32_t s = t + leads - k;  // j = k - K leads first
                sum.add(weights[k > leads ? k - leads : leads - k] * x[s]);
            }
            out[t] = sum.value();
        }
        return;
    }
    if (!ready) {
        whole_sample_weights(low, high, variant, n, weights, tails);
    }
    for (std::uint32_t t = 0; t < n; ++t) {
        CompensatedSum sum;
        const std::uint32_t from = variant == kFullSample ? 1 : 0, to = variant == kFullSample ? n - 1 : n;
        if (variant == kFullSample) {
            sum.add(tails[t] * x[0]);
        }
        for (std::uint32_t s = from; s < to; ++s) {
            sum.add(weights[s > t ? s - t : t - s] * x[s]);
        }
        if (variant == kFullSample) {
            sum.add(tails[n - 1 - t] * x[n - 1]);
        }
        out[t] = sum.value();
    }
}

// From this length on the whole-sample filters' Toeplitz products go by
// the fast Fourier transform, O(n log n), rather than the direct sums,
// O(n^2): the transform is the faster from here (at 1,000 values 30 times),
// and its error stays within a few units in the last place of the sum of
// |w y|, as the direct sums' does.
constexpr std::uint32_t kTransformFrom = 64;

// The discrete Fourier transform of (re, im), N a power of two, in place,
// radix 2, without reordering: the forward transform (decimation in
// frequency) leaves the spectrum in bit-reversed order, and the inverse
// (decimation in time, conjugate twiddles, which the caller scales by
// 1 / N) takes it in that order and returns the values in theirs. A
// product of two spectra needs no order, so the convolution never shuffles
// its values. The twiddles exp(-2 pi i k / 2h) of the stage of half h lie
// at h - 1 .. 2h - 2, so that a stage reads them in order. Every butterfly
// is the same sequence of operations whatever order the independent ones
// run in (the small stages block by block while the block stays in the
// cache, the large ones two at a time): the same bits everywhere.

// Values the small stages take block by block: 4,096 (re and im, 64 KiB).
constexpr std::uint32_t kCacheBlock = 4096;

// The forward butterfly: (a, b) <- (a + b, (a - b) w), w = c + i s.
inline void forward_butterfly(double& a_re, double& a_im, double& b_re, double& b_im, double c, double s) noexcept {
    const double d_re = a_re - b_re, d_im = a_im - b_im;
    a_re += b_re;
    a_im += b_im;
    b_re = d_re * c - d_im * s;
    b_im = d_re * s + d_im * c;
}

// The inverse butterfly: (a, b) <- (a + w b, a - w b), w = c - i s.
inline void inverse_butterfly(double& a_re, double& a_im, double& b_re, double& b_im, double c, double s) noexcept {
    const double t_re = b_re * c + b_im * s, t_im = b_im * c - b_re * s;
    b_re = a_re - t_re;
    b_im = a_im - t_im;
    a_re += t_re;
    a_im += t_im;
}

// The stage of half h over re, im [from, to), a multiple of 2h apart.
template <bool Inverse>
void stage(double* re, double* im, std::uint32_t from, std::uint32_t to, std::uint32_t half, const double* cosines,
           const double* sines) noexcept {
    const double* const c = cosines + (half - 1);
    const double* const s = sines + (half - 1);
    for (std::uint32_t block = from; block < to; block += 2 * half) {
        double* __restrict const a_re = re + block;
        double* __restrict const a_im = im + block;
        double* __restrict const b_re = re + block + half;
        double* __restrict const b_im = im + block + half;
        for (std::uint32_t k = 0; k < half; ++k) {
            if (Inverse) {
                inverse_butterfly(a_re[k], a_im[k], b_re[k], b_im[k], c[k], s[k]);
            } else {
                forward_butterfly(a_re[k], a_im[k], b_re[k], b_im[k], c[k], s[k]);
            }
        }
    }
}

// The stages of half 2q and q in one pass, in the transform's order (the
// forward 2q first, the inverse q first): each four values k, k + q,
// k + 2q, k + 3q meet both stages' butterflies while in registers.
template <bool Inverse>
void two_stages(double* re, double* im, std::uint32_t size, std::uint32_t quarter, const double* cosines,
                const double* sines) noexcept {
    const double* const c1 = cosines + (quarter - 1);
    const double* const s1 = sines + (quarter - 1);
    const double* const c2 = cosines + (2 * quarter - 1);
    const double* const s2 = sines + (2 * quarter - 1);
    for (std::uint32_t group = 0; group < size; group += 4 * quarter) {
        double* __restrict const re0 = re + group;
        double* __restrict const im0 = im + group;
        double* __restrict const re1 = re0 + quarter;
        double* __restrict const im1 = im0 + quarter;
        double* __restrict const re2 = re1 + quarter;
        double* __restrict const im2 = im1 + quarter;
        double* __restrict const re3 = re2 + quarter;
        double* __restrict const im3 = im2 + quarter;
        for (std::uint32_t k = 0; k < quarter; ++k) {
            double a_re = re0[k], a_im = im0[k], b_re = re1[k], b_im = im1[k];
            double c_re = re2[k], c_im = im2[k], d_re = re3[k], d_im = im3[k];
            if (Inverse) {
                inverse_butterfly(a_re, a_im, b_re, b_im, c1[k], s1[k]);
                inverse_butterfly(c_re, c_im, d_re, d_im, c1[k], s1[k]);
                inverse_butterfly(a_re, a_im, c_re, c_im, c2[k], s2[k]);
                inverse_butterfly(b_re, b_im, d_re, d_im, c2[k + quarter], s2[k + quarter]);
            } else {
                forward_butterfly(a_re, a_im, c_re, c_im, c2[k], s2[k]);
                forward_butterfly(b_re, b_im, d_re, d_im, c2[k + quarter], s2[k + quarter]);
                forward_butterfly(a_re, a_im, b_re, b_im, c1[k], s1[k]);
                forward_butterfly(c_re, c_im, d_re, d_im, c1[k], s1[k]);
            }
            re0[k] = a_re;
            im0[k] = a_im;
            re1[k] = b_re;
            im1[k] = b_im;
            re2[k] = c_re;
            im2[k] = c_im;
            re3[k] = d_re;
            im3[k] = d_im;
        }
    }
}

// The forward transform, natural order in, bit-reversed order out.
void forward_transform(double* re, double* im, std::uint32_t size, const double* cosines,
                       const double* sines) noexcept {
    const std::uint32_t block = size < kCacheBlock ? size : kCacheBlock;
    std::uint32_t half = size / 2;
    for (; half >= 2 * block; half >>= 2) {
        two_stages<false>(re, im, size, half / 2, cosines, sines);
    }
    if (half >= block) {
        stage<false>(re, im, 0, size, half, cosines, sines);
    }
    for (std::uint32_t from = 0; from < size; from += block) {
        for (std::uint32_t small = block / 2; small >= 1; small >>= 1) {
            stage<false>(re, im, from, from + block, small, cosines, sines);
        }
    }
}

// The inverse transform, unscaled: bit-reversed order in, natural order out.
void inverse_transform(double* re, double* im, std::uint32_t size, const double* cosines,
                       const double* sines) noexcept {
    const std::uint32_t block = size < kCacheBlock ? size : kCacheBlock;
    for (std::uint32_t from = 0; from < size; from += block) {
        for (std::uint32_t half = 1; half < block; half <<= 1) {
            stage<true>(re, im, from, from + block, half, cosines, sines);
        }
    }
    std::uint32_t half = block;
    for (; 2 * half < size; half <<= 2) {
        two_stages<true>(re, im, size, half, cosines, sines);
    }
    if (half < size) {
        stage<true>(re, im, 0, size, half, cosines, sines);
    }
}

// The transform's length for n values: the smallest power of two of at
// least 2n, so that the circular convolution wraps no lag onto another.
std::uint64_t transform_size(std::uint64_t n) noexcept {
    std::uint64_t size = 1;
    while (size < 2 * n) {
        size <<= 1;
    }
    return size;
}

// The longest series the transform takes: its length, 2^31, and every
// index stay within 32 bits. A longer one would need above 96 GiB of
// workspace: not enough memory, said as such.
constexpr std::uint32_t kTransformMost = std::uint32_t{1} << 30;

// The transform's memory for series of up to `rows` values: the series'
// transform (re, im), the weights' (kept while the length stays: series
// of one length share it), the twiddles, and the prefix sums of each
// band's weights.
struct TransformMemory {
    double* a_re;
    double* a_im;
    double* k_re;
    double* k_im;
    double* cosines;
    double* sines;
    double* band_sums;
    double* trend_sums;

    // For the spans the transform takes: up to rows, at most kTransformMost.
    static std::uint64_t size(std::uint32_t rows) noexcept {
        const std::uint64_t longest = std::min(rows, kTransformMost);
        return rows < kTransformFrom ? 0 : 6 * transform_size(longest) + 2 * longest;
    }
    TransformMemory(double* memory, std::uint32_t rows) noexcept {
        rows = std::min(rows, kTransformMost);
        const std::uint64_t most = transform_size(rows);
        a_re = memory;
        a_im = a_re + most;
        k_re = a_im + most;
        k_im = k_re + most;
        cosines = k_im + most;
        sines = cosines + most;
        band_sums = sines + most;
        trend_sums = band_sums + rows;
    }
};

// sin(pi 2k / size) for k = 0 .. size / 4 into sines: portable_sin_pi()'s
// value, its series taken two arguments at a time (each lane the very
// operations of one sine: the same bits, the divisions side by side).
void quarter_sines(std::uint32_t size, double* sines) noexcept {
    using V = VectorOf<2>::type;
    const std::uint32_t quarter = size / 4, eighth = size / 8;  // past an eighth, the argument is past 1/4
    std::uint32_t k = 0;
    const auto two = [&](bool cosine) {
        V y;
        for (int lane = 0; lane < 2; ++lane) {
            const double x = 2.0 * (k + lane) / size;
            y[lane] = kPi * (cosine ? 0.5 - x : x);
        }
        V value;
        cosine ? cosine_series(y, value) : sine_series(y, value);
        for (int lane = 0; lane < 2; ++lane) {
            sines[k + lane] = value[lane];
        }
    };
    for (; k + 2 <= eighth + 1; k += 2) {
        two(false);
    }
    for (; k <= eighth; ++k) {
        sines[k] = portable_sin_pi(2.0 * k / size);
    }
    for (; k + 2 <= quarter + 1; k += 2) {
        two(true);
    }
    for (; k <= quarter; ++k) {
        sines[k] = portable_sin_pi(2.0 * k / size);
    }
}

// Each stage's twiddles exp(-2 pi i k / size) for the transforms: the largest
// stage's (k < size / 2) from sin(pi 2k / size) at the size / 4 + 1
// arguments in [0, 1/2], which the sine's own reduction maps every other
// argument onto (its sign and 1 - x exact: the same bits as one sine
// each); every smaller stage's are every other one of the next.
void twiddles(std::uint32_t size, double* cosines, double* sines) noexcept {
    const std::uint32_t quarter = size / 4;
    double* const half_sines = cosines;  // sin(pi 2k / size), k <= size / 4, before the cosines overwrite it
    double* const top_cosines = cosines + size / 2 - 1;
    double* const top_sines = sines + size / 2 - 1;
    quarter_sines(size, top_sines);  // exact arguments: size is a power of two
    for (std::uint32_t k = 0; k <= quarter; ++k) {
        half_sines[k] = top_sines[k];
    }
    for (std::uint32_t k = 0; k < size / 2; ++k) {
        top_sines[k] = -(k <= quarter ? half_sines[k] : half_sines[size / 2 - k]);
    }
    for (std::uint32_t k = 0; k < size / 2; ++k) {
        top_cosines[k] = k <= quarter ? half_sines[quarter - k] : -half_sines[k - quarter];
    }
    for (std::uint32_t half = size / 4; half >= 1; half >>= 1) {
        for (std::uint32_t k = 0; k < half; ++k) {
            cosines[half - 1 + k] = cosines[2 * half - 1 + 2 * k];
            sines[half - 1 + k] = sines[2 * half - 1 + 2 * k];
        }
    }
}

// Both bands' whole-sample filters of x by one transform: the sum over the
// middle dates s of B(|t - s|) x[s] is a Toeplitz product, a convolution,
// done with the two bands' weights as the real and imaginary parts of one
// kernel. The values enter less their mean, which comes back through the
// weights' row sums, so that the transform's rounding scales with the
// series' spread, not its level. With `ready` the memory holds the
// kernel's transform, the twiddles and the row sums for this length.
void transform_filters(const double* x, std::uint32_t n, Variant variant, const double* band_weights,
                       const double* band_tails, const double* trend_weights, const double* trend_tails,
                       const TransformMemory& m, bool ready, double* band_out, double* trend_out) noexcept {
    const std::uint32_t from = variant == kFullSample ? 1 : 0, to = variant == kFullSample ? n - 1 : n;
    const auto size = static_cast<std::uint32_t>(transform_size(n));  // n <= kTransformMost
    if (!ready) {
        twiddles(size, m.cosines, m.sines);
        for (std::uint32_t j = 0; j < size; ++j) {
            m.k_re[j] = 0.0;
            m.k_im[j] = 0.0;
        }
        for (std::uint32_t d = 0; d < n; ++d) {
            m.k_re[d] = band_weights[d];
            m.k_im[d] = trend_weights[d];
            if (d > 0) {
                m.k_re[size - d] = band_weights[d];
                m.k_im[size - d] = trend_weights[d];
            }
        }
        forward_transform(m.k_re, m.k_im, size, m.cosines, m.sines);
        // Row sums of the weights over the middle dates, from prefix sums.
        CompensatedSum band_running, trend_running;
        for (std::uint32_t j = 0; j < n; ++j) {
            band_running.add(band_weights[j]);
            trend_running.add(trend_weights[j]);
            m.band_sums[j] = band_running.value();
            m.trend_sums[j] = trend_running.value();
        }
    }
    CompensatedSum total;
    for (std::uint32_t s = from; s < to; ++s) {
        total.add(x[s]);
    }
    const double mean = total.value() / (to - from);
    for (std::uint32_t j = 0; j < size; ++j) {
        const std::uint32_t s = from + j;
        m.a_re[j] = s < to ? x[s] - mean : 0.0;
        m.a_im[j] = 0.0;
    }
    forward_transform(m.a_re, m.a_im, size, m.cosines, m.sines);
    for (std::uint32_t j = 0; j < size; ++j) {
        const double re = m.a_re[j] * m.k_re[j] - m.a_im[j] * m.k_im[j];
        const double im = m.a_re[j] * m.k_im[j] + m.a_im[j] * m.k_re[j];
        m.a_re[j] = re;
        m.a_im[j] = im;
    }
    inverse_transform(m.a_re, m.a_im, size, m.cosines, m.sines);
    const auto span_sum = [](const double* sums, std::uint32_t low, std::uint32_t high) {  // weights low .. high
        return sums[high] - (low > 0 ? sums[low - 1] : 0.0);
    };
    const double scale = 1.0 / size;  // exact
    for (std::uint32_t t = 0; t < n; ++t) {
        const std::uint32_t at = (t + size - from) % size;
        double band_rows = 0.0, trend_rows = 0.0;
        if (t >= from) {  // s from `from` to min(t, to - 1): lags t - min(t, to - 1) .. t - from
            const std::uint32_t last = t < to - 1 ? t : to - 1;
            band_rows += span_sum(m.band_sums, t - last, t - from);
            trend_rows += span_sum(m.trend_sums, t - last, t - from);
        }
        if (t + 1 < to) {  // s from max(t + 1, from) to to - 1: leads
            const std::uint32_t near = (t + 1 > from ? t + 1 : from) - t;
            band_rows += span_sum(m.band_sums, near, to - 1 - t);
            trend_rows += span_sum(m.trend_sums, near, to - 1 - t);
        }
        CompensatedSum band, trend;
        band.add(m.a_re[at] * scale);
        band.add(mean * band_rows);
        trend.add(m.a_im[at] * scale);
        trend.add(mean * trend_rows);
        if (variant == kFullSample) {
            band.add(band_tails[t] * x[0]);
            band.add(band_tails[n - 1 - t] * x[n - 1]);
            trend.add(trend_tails[t] * x[0]);
            trend.add(trend_tails[n - 1 - t] * x[n - 1]);
        }
        band_out[t] = band.value();
        trend_out[t] = trend.value();
    }
}

std::uint64_t workspace_size(const RequestSettings& settings, const TableView& view) {
    // The values, less the drift, the two parts, each band's weights and
    // tails, and for the whole-sample filters the transform's memory.
    const bool transform = !fixed_window(band_settings(settings).variant);
    return 8 * std::uint64_t{view.rows} + 2 * static_cast<std::uint64_t>(settings.leads) + 4 +
           (transform ? TransformMemory::size(view.rows) : 0);
}

std::uint32_t facts(const RequestSettings&) { return 5; }

const char* fact(const RequestSettings&, std::uint32_t index) {
    static const char* const kNames[] = {"period_low", "period_high", "variant", "leads", "drift"};
    return index < 5 ? kNames[index] : nullptr;
}

// A value's cost in plain splits: 2K + 1 compensated terms a date, or the
// transforms.
double cost(const RequestSettings& settings) { return fixed_window(band_settings(settings).variant) ? 10.0 : 16.0; }

// The irregular is a part of its own when the band leaves periods
// shorter than its own: from p_l > 2 on.
std::uint32_t parts(const RequestSettings& settings) { return settings.period_low > 2.0 ? 3 : 2; }

std::int32_t split(const RequestSettings& settings, const TableView& view, double* trend, double* cycle,
                   double* irregular, double* facts_out, std::uint32_t* first, std::uint32_t* end, double* workspace,
                   std::uint64_t workspace_size_given, std::uint32_t* failed) {
    const BandSettings band = band_settings(settings);
    const bool log = (settings.options & TRENDSPLIT_LOG) != 0;
    if (!(band.low >= 2.0 && band.high > band.low && std::isfinite(band.high))) {
        failed[1] = setting_index("periods");
        return TRENDSPLIT_BAD_PERIOD;
    }
    if ((settings.options & (TRENDSPLIT_GAPS | TRENDSPLIT_ONE_SIDED)) != 0) {
        failed[1] = setting_index("method");
        failed[2] = setting_index((settings.options & TRENDSPLIT_GAPS) != 0 ? "gaps" : "one_sided");
        return TRENDSPLIT_CONFLICT;
    }
    const std::uint64_t needed = workspace_size(settings, view);
    std::unique_ptr<double[]> owned;
    workspace = workspace_of(workspace, workspace_size_given, needed, owned);
    if (workspace == nullptr) {
        return TRENDSPLIT_NO_MEMORY;
    }
    double* const x = workspace;
    double* const removed = x + view.rows;  // x less the drift or the mean
    double* const cycle_x = removed + view.rows;
    double* const trend_x = cycle_x + view.rows;
    // Each band's weights (at least K + 1) and tails, kept while the spans' length stays.
    const std::uint64_t room = std::max<std::uint64_t>(view.rows, band.leads + 1);
    double* const cycle_weights = trend_x + view.rows;
    double* const cycle_tails = cycle_weights + room;
    double* const trend_weights = cycle_tails + view.rows;
    double* const trend_tails = trend_weights + room;
    const TransformMemory transform_memory(trend_tails + view.rows, view.rows);
    std::uint32_t weights_length = 0;
    // Every column checked before anything is written.
    for (std::uint32_t c = 0; c < view.columns; ++c) {
        failed[0] = c;
        const std::int32_t status = read_column(view, c, log, false, &first[c], &end[c], x, failed);
        if (status != TRENDSPLIT_OK) {
            return status;
        }
        const std::uint32_t n = end[c] - first[c];
        if (n < TRENDSPLIT_MIN_COUNT) {
            failed[1] = n;
            return TRENDSPLIT_TOO_SHORT;
        }
        if (fixed_window(band.variant) && n < 2 * band.leads + 1) {
            failed[1] = n;
            failed[2] = n;
            failed[3] = 2 * band.leads + 1;
            return TRENDSPLIT_TOO_FEW_ROWS;
        }
    }
    for (std::uint32_t c = 0; c < view.columns; ++c) {
        failed[0] = c;
        read_column(view, c, log, false, &first[c], &end[c], x, failed);
        const std::uint32_t n = end[c] - first[c];
        // The full-sample filter's drift, from the end points, or the
        // stationary variant's mean: removed before, back in the trend after.
        double drift = kNaN;
        if (band.variant == kFullSample) {
            drift = (x[n - 1] - x[0]) / (n - 1.0);
            for (std::uint32_t t = 0; t < n; ++t) {
                removed[t] = x[t] - t * drift;
            }
        } else if (band.variant == kStationary) {
            CompensatedSum total;
            for (std::uint32_t t = 0; t < n; ++t) {
                total.add(x[t]);
            }
            const double mean = total.value() / n;
            for (std::uint32_t t = 0; t < n; ++t) {
                removed[t] = x[t] - mean;
            }
        } else {
            for (std::uint32_t t = 0; t < n; ++t) {
                removed[t] = x[t];
            }
        }
        const bool ready = weights_length == n;
        if (!fixed_window(band.variant) && n > kTransformMost) {
            return TRENDSPLIT_NO_MEMORY;
        }
        if (!fixed_window(band.variant) && n >= kTransformFrom) {
            if (!ready) {
                both_bands_weights(band.low, band.high, band.variant, n, cycle_weights, cycle_tails, trend_weights,
                                   trend_tails);
            }
            transform_filters(removed, n, band.variant, cycle_weights, cycle_tails, trend_weights, trend_tails,
                              transform_memory, ready, cycle_x, trend_x);
        } else {
            filter(removed, n, band.low, band.high, band.variant, band.leads, cycle_x, cycle_weights, cycle_tails,
                   ready);
            filter(removed, n, 2.0, band.high, band.variant, band.leads, trend_x, trend_weights, trend_tails, ready);
        }
        weights_length = n;
        // trend_x holds the filter of 2 .. p_u, the cycle's band and the
        // irregular's: the irregular is what it has beyond the cycle (the
        // weights of 2 .. p_l are those of 2 .. p_u less those of p_l ..
        // p_u), the trend what y has beyond it.
        double* const irregular_x = removed;
        for (std::uint32_t t = 0; t < n; ++t) {
            irregular_x[t] = trend_x[t] - cycle_x[t];
            trend_x[t] = x[t] - trend_x[t];
        }
        write_column(view, c, first[c], end[c], log, trend_x, cycle_x, trend, cycle, irregular_x,
                     parts(settings) == 3 ? irregular : nullptr);
        if (facts_out != nullptr) {
            double* const f = facts_out + std::size_t{c} * 5;
            f[0] = band.low;
            f[1] = band.high;
            f[2] = band.variant;
            f[3] = fixed_window(band.variant) ? band.leads : kNaN;
            f[4] = drift;
        }
    }
    failed[0] = 0;
    return TRENDSPLIT_OK;
}

std::uint32_t describe(const RequestSettings& settings, std::int32_t status, const std::uint32_t* failed,
                       const char* subject, char* text, std::uint32_t size) {
    const BandSettings band = band_settings(settings);
    const char* const who = subject != nullptr ? subject : "the series";
    const NumberText low(band.low), high(band.high);
    if (status == TRENDSPLIT_OK) {
        return fixed_window(band.variant)
                   ? write_text(text, size, "the %s band-pass filter, periods %s to %s, %u leads and lags",
                                band.variant == kFixed ? "fixed" : "fixed random-walk", low.text, high.text,
                                band.leads)
                   : write_text(text, size, "the full-sample band-pass filter, periods %s to %s%s", low.text,
                                high.text,
                                band.variant == kStationary ? " (stationary, the mean removed)"
                                                            : " (random walk, the drift removed)");
    }
    if (status == TRENDSPLIT_BAD_PERIOD) {
        return write_text(text, size,
                          "periods must be two finite periods low,high with 2 <= low < high, in observations; got "
                          "%s,%s",
                          low.text, high.text);
    }
    if (status == TRENDSPLIT_TOO_FEW_ROWS) {
        return write_text(text, size,
                          "%s: the %s band-pass filter with %u leads and lags needs at least %u observations "
                          "(2 K + 1); it has %u",
                          who, band.variant == kFixed ? "fixed" : "fixed random-walk", band.leads, failed[3],
                          failed[2]);
    }
    return 0;
}

}  // namespace

const char* band_pass_variant_name(std::uint32_t variant) noexcept { return kVariantNames[variant < 4 ? variant : 0]; }

const MethodSlot kBandPassMethod = {"band-pass", "the band-pass filter", resolve, workspace_size,
                                    facts, fact, no_facts_words, cost, parts, split, describe};

}  // namespace trendsplit_internal
