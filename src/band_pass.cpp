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

#include "method_slot.hpp"
#include "portable_math.hpp"
#include "text.hpp"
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

// whole_sample_weights() of the band low .. high and of 2 .. high at once:
// they share the sines of high, and sin(pi j), the other's, is exactly 0.
void both_bands_weights(double low, double high, Variant variant, std::uint32_t n, double* band_weights,
                        double* band_tails, double* trend_weights, double* trend_tails) noexcept {
    band_weights[0] = 2.0 / low - 2.0 / high;
    trend_weights[0] = 2.0 / 2.0 - 2.0 / high;
    for (std::uint32_t j = 1; j < n; ++j) {
        const double shared = sine_of(j, high);
        band_weights[j] = (sine_of(j, low) - shared) / (kPi * j);
        trend_weights[j] = (sine_of(j, 2.0) - shared) / (kPi * j);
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
// O(n^2): below it the direct sums cost about as much, and are exact to a
// few units in the last place.
constexpr std::uint32_t kTransformFrom = 1024;

// The discrete Fourier transform of (re, im), N a power of two, in place:
// radix 2, each stage's twiddles exp(-2 pi i k / length) laid out one after
// the other (stage of half h at h - 1 .. 2h - 2; conjugated for the
// inverse, which the caller scales by 1 / N), so that a stage reads them
// in order and its butterflies run side by side. A fixed sequence of
// operations: the same bits everywhere.
void fourier(double* re, double* im, std::uint32_t size, const double* cosines, const double* sines, bool inverse) {
    for (std::uint32_t i = 1, j = 0; i < size; ++i) {
        std::uint32_t bit = size >> 1;
        for (; (j & bit) != 0; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    const double sign = inverse ? -1.0 : 1.0;
    for (std::uint32_t half = 1; half < size; half <<= 1) {
        const double* const c = cosines + (half - 1);
        const double* const s = sines + (half - 1);
        for (std::uint32_t block = 0; block < size; block += 2 * half) {
            double* __restrict const low_re = re + block;
            double* __restrict const low_im = im + block;
            double* __restrict const high_re = re + block + half;
            double* __restrict const high_im = im + block + half;
            for (std::uint32_t k = 0; k < half; ++k) {
                const double sk = sign * s[k];
                const double tr = high_re[k] * c[k] - high_im[k] * sk, ti = high_re[k] * sk + high_im[k] * c[k];
                high_re[k] = low_re[k] - tr;
                high_im[k] = low_im[k] - ti;
                low_re[k] += tr;
                low_im[k] += ti;
            }
        }
    }
}

// Both bands' whole-sample filters of x by one transform: the sum over the
// middle dates s of B(|t - s|) x[s] is a Toeplitz product, a convolution,
// done with the two bands' weights as the real and imaginary parts of one
// kernel. The values enter less their mean, which comes back through the
// weights' row sums, so that the transform's rounding scales with the
// series' spread, not its level. Returns false when memory is short.
bool transform_filters(const double* x, std::uint32_t n, Variant variant, const double* band_weights,
                       const double* band_tails, const double* trend_weights, const double* trend_tails,
                       double* band_out, double* trend_out) noexcept {
    const std::uint32_t from = variant == kFullSample ? 1 : 0, to = variant == kFullSample ? n - 1 : n;
    std::uint32_t size = 1;
    while (size < 2 * n) {
        size <<= 1;
    }
    const std::unique_ptr<double[]> memory(new (std::nothrow) double[6 * std::size_t{size} + 2 * std::size_t{n}]);
    if (!memory) {
        return false;
    }
    double* const a_re = memory.get();
    double* const a_im = a_re + size;
    double* const k_re = a_im + size;
    double* const k_im = k_re + size;
    double* const cosines = k_im + size;  // each stage's twiddles, size - 1 in all
    double* const sines = cosines + size;
    double* const band_sums = sines + size;  // prefix sums of each band's weights
    double* const trend_sums = band_sums + n;
    // The largest stage's twiddles from the library's sine; every smaller
    // stage's are every other one of the next: the same values.
    for (std::uint32_t k = 0; k < size / 2; ++k) {
        const double turn = 2.0 * k / size;  // exact: size is a power of two
        cosines[size / 2 - 1 + k] = portable_sin_pi(0.5 - turn);
        sines[size / 2 - 1 + k] = -portable_sin_pi(turn);
    }
    for (std::uint32_t half = size / 4; half >= 1; half >>= 1) {
        for (std::uint32_t k = 0; k < half; ++k) {
            cosines[half - 1 + k] = cosines[2 * half - 1 + 2 * k];
            sines[half - 1 + k] = sines[2 * half - 1 + 2 * k];
        }
    }
    CompensatedSum total;
    for (std::uint32_t s = from; s < to; ++s) {
        total.add(x[s]);
    }
    const double mean = total.value() / (to - from);
    for (std::uint32_t j = 0; j < size; ++j) {
        const std::uint32_t s = from + j;
        a_re[j] = s < to ? x[s] - mean : 0.0;
        a_im[j] = 0.0;
        k_re[j] = 0.0;
        k_im[j] = 0.0;
    }
    for (std::uint32_t d = 0; d < n; ++d) {
        k_re[d] = band_weights[d];
        k_im[d] = trend_weights[d];
        if (d > 0) {
            k_re[size - d] = band_weights[d];
            k_im[size - d] = trend_weights[d];
        }
    }
    fourier(a_re, a_im, size, cosines, sines, false);
    fourier(k_re, k_im, size, cosines, sines, false);
    for (std::uint32_t j = 0; j < size; ++j) {
        const double re = a_re[j] * k_re[j] - a_im[j] * k_im[j];
        const double im = a_re[j] * k_im[j] + a_im[j] * k_re[j];
        a_re[j] = re;
        a_im[j] = im;
    }
    fourier(a_re, a_im, size, cosines, sines, true);
    // Row sums of the weights over the middle dates, from prefix sums.
    CompensatedSum band_running, trend_running;
    for (std::uint32_t j = 0; j < n; ++j) {
        band_running.add(band_weights[j]);
        trend_running.add(trend_weights[j]);
        band_sums[j] = band_running.value();
        trend_sums[j] = trend_running.value();
    }
    const auto span_sum = [](const double* sums, std::uint32_t low, std::uint32_t high) {  // weights low .. high
        return sums[high] - (low > 0 ? sums[low - 1] : 0.0);
    };
    const double scale = 1.0 / size;  // exact
    for (std::uint32_t t = 0; t < n; ++t) {
        const std::uint32_t at = (t + size - from) % size;
        double band_rows = 0.0, trend_rows = 0.0;
        if (t >= from) {  // s from `from` to min(t, to - 1): lags t - min(t, to - 1) .. t - from
            const std::uint32_t last = t < to - 1 ? t : to - 1;
            band_rows += span_sum(band_sums, t - last, t - from);
            trend_rows += span_sum(trend_sums, t - last, t - from);
        }
        if (t + 1 < to) {  // s from max(t + 1, from) to to - 1: leads
            const std::uint32_t near = (t + 1 > from ? t + 1 : from) - t;
            band_rows += span_sum(band_sums, near, to - 1 - t);
            trend_rows += span_sum(trend_sums, near, to - 1 - t);
        }
        CompensatedSum band, trend;
        band.add(a_re[at] * scale);
        band.add(mean * band_rows);
        trend.add(a_im[at] * scale);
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
    return true;
}

std::uint64_t workspace_size(const RequestSettings& settings, const TableView& view) {
    // The values, less the drift, the two parts, and each band's weights and tails.
    return 8 * std::uint64_t{view.rows} + 2 * static_cast<std::uint64_t>(settings.leads) + 4;
}

std::uint32_t facts(const RequestSettings&) { return 5; }

const char* fact(const RequestSettings&, std::uint32_t index) {
    static const char* const kNames[] = {"period_low", "period_high", "variant", "leads", "drift"};
    return index < 5 ? kNames[index] : nullptr;
}

std::int32_t split(const RequestSettings& settings, const TableView& view, double* trend, double* cycle,
                   double* facts_out, std::uint32_t* first, std::uint32_t* end, double* workspace,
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
        if (!fixed_window(band.variant) && n >= kTransformFrom) {
            if (!ready) {
                both_bands_weights(band.low, band.high, band.variant, n, cycle_weights, cycle_tails, trend_weights,
                                   trend_tails);
            }
            if (!transform_filters(removed, n, band.variant, cycle_weights, cycle_tails, trend_weights, trend_tails,
                                   cycle_x, trend_x)) {
                return TRENDSPLIT_NO_MEMORY;
            }
        } else {
            filter(removed, n, band.low, band.high, band.variant, band.leads, cycle_x, cycle_weights, cycle_tails,
                   ready);
            filter(removed, n, 2.0, band.high, band.variant, band.leads, trend_x, trend_weights, trend_tails, ready);
        }
        weights_length = n;
        for (std::uint32_t t = 0; t < n; ++t) {
            trend_x[t] = x[t] - trend_x[t];
        }
        write_column(view, c, first[c], end[c], log, trend_x, cycle_x, trend, cycle);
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
                                    facts, fact, split, describe};

}  // namespace trendsplit_internal
