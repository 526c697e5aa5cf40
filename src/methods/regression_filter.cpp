// The regression filter's least squares, a QR factorisation, never the
// normal equations: the whole-sample fit by Householder reflections on
// blocks of rows (least_squares.hpp; series of one length and no missing
// date side by side in the lanes of the kernel in use, each with the bits
// of its fit alone), and the real-time fit by Givens rotations, each row
// rotated into a triangular factor R of the terms (the constant and the p
// lags) as it is read, R solved at every date. Both keep (p + 1)^2 numbers
// however long the series, and both are backward stable.
//
// The values enter shifted by the span's first value and scaled by a power
// of two, which bring them into [-2, 2] (the forecast is unchanged: the
// constant absorbs the shift) and keep every square far from overflow.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "methods/least_squares.hpp"
#include "request/method_slot.hpp"
#include "core/portable_math.hpp"
#include "split/lanes.hpp"
#include "rules/text.hpp"
#include "trendsplit_companion.h"

namespace trendsplit_internal {
namespace {

struct RegressionSettings {
    std::uint32_t horizon;  // h
    std::uint32_t lags;     // p; 0 for the h-period change, no regression
    bool one_sided;         // refit at every date on the rows up to it
};

// The fit of one series: the coefficients of the constant and each lag
// apply to u = x * scale - shift * scale, in which every value lies within
// [-2, 2].
struct RegressionFit {
    double shift;
    double scale;
    std::uint32_t rows;  // regression rows used
};

// A term is collinear with the ones before it when the part of it they do
// not explain, R[j][j], is below this share of its length: its coefficient
// would then be set by rounding errors.
constexpr double kCollinear = kCollinearShare;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The factor of the terms in the workspace: R (terms x terms, row-major,
// upper triangle used), its right-hand side Q'b, each term's sum of
// squares, and the row being rotated in.
struct Factor {
    std::uint32_t terms;
    double* r;
    double* qtb;
    double* squares;
    double* row;

    Factor(std::uint32_t lags, double* workspace) noexcept
        : terms(lags + 1), r(workspace), qtb(r + terms * terms), squares(qtb + terms), row(squares + terms) {
        for (std::uint32_t k = 0; k < terms * terms + 2 * terms; ++k) {
            r[k] = 0.0;
        }
    }

    // Rotates row[] with the target b into R and Q'b.
    void add(double b) noexcept {
        for (std::uint32_t j = 0; j < terms; ++j) {
            squares[j] += row[j] * row[j];
        }
        for (std::uint32_t j = 0; j < terms; ++j) {
            const double a = row[j];
            if (a == 0.0) {
                continue;
            }
            double* const rj = r + j * terms;
            const double length = std::sqrt(rj[j] * rj[j] + a * a);
            const double c = rj[j] / length;
            const double s = a / length;
            rj[j] = length;
            for (std::uint32_t l = j + 1; l < terms; ++l) {
                const double t = rj[l];
                rj[l] = c * t + s * row[l];
                row[l] = c * row[l] - s * t;
            }
            const double t = qtb[j];
            qtb[j] = c * t + s * b;
            b = c * b - s * t;
        }
    }

    bool collinear() const noexcept {
        for (std::uint32_t j = 0; j < terms; ++j) {
            if (!(r[j * terms + j] > kCollinear * std::sqrt(squares[j]))) {
                return true;
            }
        }
        return false;
    }

    // Back-substitution: R coefficients = Q'b.
    void solve(double* coefficients) const noexcept {
        for (std::uint32_t j = terms; j-- > 0;) {
            double sum = qtb[j];
            for (std::uint32_t l = j + 1; l < terms; ++l) {
                sum -= r[j * terms + l] * coefficients[l];
            }
            coefficients[j] = sum / r[j * terms + j];
        }
    }
};

// The scaled terms of the row dated t in row[0], row[step], ...: 1 and the
// p lags. False when the target or a lag is missing.
bool read_row(const double* x, std::uint32_t t, const RegressionSettings& settings, const RegressionFit& fit,
              double* row, double* target, std::uint32_t step = 1) noexcept {
    if (std::isnan(x[t])) {
        return false;
    }
    const double offset = fit.shift * fit.scale;  // both exact: scale is a power of two
    row[0] = 1.0;
    for (std::uint32_t j = 0; j < settings.lags; ++j) {
        const double value = x[t - settings.horizon - j];
        if (std::isnan(value)) {
            return false;
        }
        row[(j + 1) * step] = value * fit.scale - offset;
    }
    *target = x[t] * fit.scale - offset;
    return true;
}

// The forecast of the row in row[] (before rotation), in x's units;
// unscale is 1 / fit.scale, a power of two: exact.
double forecast(const double* row, const double* coefficients, std::uint32_t terms, const RegressionFit& fit,
                double unscale) {
    double sum = 0.0;
    for (std::uint32_t j = 0; j < terms; ++j) {
        sum += coefficients[j] * row[j];
    }
    return fit.shift + sum * unscale;
}

std::uint32_t first_dated_row(const RegressionSettings& settings) noexcept {
    return settings.horizon + (settings.lags > 0 ? settings.lags - 1 : 0);
}

// Doubles of workspace the fit needs with p lags: the triangular factor,
// its right-hand side, each term's sum of squares, the row being rotated
// in, and for regression_parts the row as read and a one-sided refit.
std::uint64_t regression_workspace_size(std::uint32_t lags) noexcept {
    const std::uint64_t terms = std::uint64_t{lags} + 1;
    return std::max(terms * terms + 5 * terms, BlockFactor::size(lags + 1));
}

// Fits x[0 .. count - 1] (NaN where a date is missing: every row that uses
// it is dropped) into lags + 1 coefficients. TRENDSPLIT_OK,
// TRENDSPLIT_TOO_FEW_ROWS (fit->rows holds the rows found) or
// TRENDSPLIT_COLLINEAR. With lags 0 only counts the rows.
std::int32_t regression_fit(const double* x, std::uint32_t count, const RegressionSettings& settings,
                            double* coefficients, RegressionFit* fit, double* workspace) noexcept {
    double largest = 0.0;
    for (std::uint32_t t = 0; t < count; ++t) {
        largest = std::fabs(x[t]) > largest ? std::fabs(x[t]) : largest;  // NaN compares false
    }
    int exponent = 0;
    std::frexp(largest, &exponent);
    fit->scale = std::ldexp(1.0, -exponent);
    fit->shift = count > 0 ? x[0] : 0.0;
    fit->rows = 0;
    BlockFactor factor(settings.lags + 1, workspace);
    for (std::uint32_t t = first_dated_row(settings); t < count; ++t) {
        if (settings.lags == 0) {
            fit->rows += !std::isnan(x[t]) && !std::isnan(x[t - settings.horizon]);
        } else if (read_row(x, t, settings, *fit, factor.next_row(), factor.next_row() + factor.terms * factor.kBlock,
                            factor.kBlock)) {
            factor.add_next();
            ++fit->rows;
        }
    }
    factor.reduce();
    const std::uint32_t needed = settings.lags == 0 ? 1 : settings.lags + 2;
    if (fit->rows < needed) {
        return TRENDSPLIT_TOO_FEW_ROWS;
    }
    if (settings.lags == 0) {
        return TRENDSPLIT_OK;
    }
    if (largest == 0.0 || factor.collinear()) {
        return TRENDSPLIT_COLLINEAR;
    }
    factor.solve(coefficients);
    return TRENDSPLIT_OK;
}

// Series of one length and no missing date fitted side by side, one in
// each lane of a vector: every lane through the very operations of
// regression_fit() on its series alone (the same reflections, sums and
// order), so that each fit has its bits. x[lane] holds a series' n
// values; fits receives each lane's shift, scale and coefficients
// (fit_size() doubles a lane) and statuses its status.
template <class V>
[[gnu::always_inline]] inline void fit_side_by_side(const double* const* x, std::uint32_t n,
                                                    const RegressionSettings& settings, V* workspace, double* fits,
                                                    std::int32_t* statuses) noexcept {
    using L = Lanes<V>;
    const std::uint32_t terms = settings.lags + 1;
    V scale{}, offset{}, ones{};
    double largest[L::count];
    for (int lane = 0; lane < L::count; ++lane) {
        largest[lane] = 0.0;
        for (std::uint32_t t = 0; t < n; ++t) {
            largest[lane] = std::fabs(x[lane][t]) > largest[lane] ? std::fabs(x[lane][t]) : largest[lane];
        }
        int exponent = 0;
        std::frexp(largest[lane], &exponent);
        const double lane_scale = std::ldexp(1.0, -exponent), shift = n > 0 ? x[lane][0] : 0.0;
        L::set(scale, lane, lane_scale);
        L::set(offset, lane, shift * lane_scale);
        L::set(ones, lane, 1.0);
        fits[lane * (terms + 2)] = shift;
        fits[lane * (terms + 2) + 1] = lane_scale;
    }
    BlockFactorOf<V> factor(terms, workspace);
    constexpr std::uint32_t step = BlockFactorOf<V>::kBlock;
    const std::uint32_t start = first_dated_row(settings);
    for (std::uint32_t t = start; t < n; ++t) {
        V* const row = factor.next_row();
        row[0] = ones;
        for (std::uint32_t j = 0; j <= settings.lags; ++j) {
            // The lags, then the target.
            const std::uint32_t at = j < settings.lags ? t - settings.horizon - j : t;
            V value;
            for (int lane = 0; lane < L::count; ++lane) {
                L::set(value, lane, x[lane][at]);
            }
            row[(j + 1) * step] = value * scale - offset;
        }
        factor.add_next();
    }
    factor.reduce();
    const std::uint32_t rows = n > start ? n - start : 0;
    for (int lane = 0; lane < L::count; ++lane) {
        statuses[lane] = rows < settings.lags + 2                          ? std::int32_t{TRENDSPLIT_TOO_FEW_ROWS}
                         : largest[lane] == 0.0 || factor.collinear(lane) ? std::int32_t{TRENDSPLIT_COLLINEAR}
                                                                           : std::int32_t{TRENDSPLIT_OK};
        if (statuses[lane] == TRENDSPLIT_OK) {
            factor.solve(fits + lane * (terms + 2) + 2, lane);
        }
    }
}

using FitSideBySide = void (*)(const double* const* x, std::uint32_t n, const RegressionSettings& settings,
                               double* workspace, double* fits, std::int32_t* statuses);

// Each kernel's vector, the workspace rounded up to its alignment.
template <int N>
void* aligned(double* workspace) noexcept {
    const auto at = reinterpret_cast<std::uintptr_t>(workspace);
    return reinterpret_cast<void*>((at + 8 * N - 1) / (8 * N) * (8 * N));
}

[[gnu::flatten]] void fit_2(const double* const* x, std::uint32_t n, const RegressionSettings& settings,
                            double* workspace, double* fits, std::int32_t* statuses) {
    using V = VectorOf<2>::type;
    fit_side_by_side<V>(x, n, settings, static_cast<V*>(aligned<2>(workspace)), fits, statuses);
}

// The AVX kernels where the lanes have them (lanes.cpp): ELF x86-64.
#if defined(__x86_64__) && !defined(_WIN32)
[[gnu::target("avx2"), gnu::flatten]] void fit_4(const double* const* x, std::uint32_t n,
                                                  const RegressionSettings& settings, double* workspace, double* fits,
                                                  std::int32_t* statuses) {
    using V = VectorOf<4>::type;
    fit_side_by_side<V>(x, n, settings, static_cast<V*>(aligned<4>(workspace)), fits, statuses);
}

[[gnu::target("avx512f"), gnu::flatten]] void fit_8(const double* const* x, std::uint32_t n,
                                                     const RegressionSettings& settings, double* workspace,
                                                     double* fits, std::int32_t* statuses) {
    using V = VectorOf<8>::type;
    fit_side_by_side<V>(x, n, settings, static_cast<V*>(aligned<8>(workspace)), fits, statuses);
}
#endif

// The widest lanes a fit takes.
constexpr int kMostLanes = 8;

// The side-by-side fit of the lane kernel in use (the smoother's, by
// name), and its lanes; none (1 lane) for "scalar".
struct SideBySide {
    int lanes;
    FitSideBySide fit;
};

SideBySide side_by_side() noexcept {
    const char* const kernel = selected_kernel().name;
#if defined(__x86_64__) && !defined(_WIN32)
    if (std::strcmp(kernel, "avx512") == 0) {
        return {8, fit_8};
    }
    if (std::strcmp(kernel, "avx2") == 0) {
        return {4, fit_4};
    }
#endif
    return std::strcmp(kernel, "scalar") == 0 ? SideBySide{1, nullptr} : SideBySide{2, fit_2};
}

// Doubles of workspace for the widest side-by-side fit: the factor's
// vectors, and room to align them.
std::uint64_t side_by_side_size(std::uint32_t lags) noexcept {
    return BlockFactorOf<double>::size(lags + 1) * kMostLanes + kMostLanes;
}

// The trend and the forecast error of x at every date: two-sided from the
// whole fit, one-sided by refitting on the rows up to each date. Dates with
// no row (the first h + p - 1, those a missing value drops, and one-sided
// those before the rows suffice) get NaN.
void regression_parts(const double* x, std::uint32_t count, const RegressionSettings& settings,
                      const double* coefficients, const RegressionFit& fit, double* trend_x, double* error_x,
                      double* workspace) noexcept {
    const auto put = [&](std::uint32_t t, double trend) {
        if (trend_x != nullptr) {
            trend_x[t] = trend;
        }
        if (error_x != nullptr) {
            error_x[t] = x[t] - trend;
        }
    };
    const std::uint32_t start = first_dated_row(settings) < count ? first_dated_row(settings) : count;
    for (std::uint32_t t = 0; t < start; ++t) {
        put(t, kNaN);
    }
    if (settings.lags == 0) {
        for (std::uint32_t t = start; t < count; ++t) {
            const double before = x[t - settings.horizon];
            put(t, std::isnan(x[t]) ? kNaN : before);
        }
        return;
    }
    Factor factor(settings.lags, workspace);
    double* const scratch = factor.row + factor.terms;  // the row as read, kept past the rotation
    double* const refit = scratch + factor.terms;
    const double* used = coefficients;
    const double unscale = 1.0 / fit.scale;
    std::uint32_t rows = 0;
    double target = 0.0;
    for (std::uint32_t t = start; t < count; ++t) {
        if (!read_row(x, t, settings, fit, scratch, &target)) {
            put(t, kNaN);
            continue;
        }
        if (settings.one_sided) {
            for (std::uint32_t j = 0; j < factor.terms; ++j) {
                factor.row[j] = scratch[j];
            }
            factor.add(target);
            ++rows;
            if (rows < settings.lags + 2 || factor.collinear()) {
                put(t, kNaN);
                continue;
            }
            factor.solve(refit);
            used = refit;
        }
        put(t, forecast(scratch, used, factor.terms, fit, unscale));
    }
}

RegressionSettings settings_of(const RequestSettings& settings) noexcept {
    return {static_cast<std::uint32_t>(settings.horizon), static_cast<std::uint32_t>(settings.lags),
            (settings.options & TRENDSPLIT_ONE_SIDED) != 0};
}

// The defaults follow the paper's rule of whole years: a horizon of two
// years and a year of lags (quarterly 8 and 4, its own choice); quarterly
// when the dates do not say.
void resolve(RequestSettings& settings) {
    const std::uint32_t per_year = settings.per_year != 0 ? settings.per_year : 4;
    if (std::isnan(settings.horizon)) {
        settings.horizon = 2.0 * per_year;
    }
    if (std::isnan(settings.lags)) {
        settings.lags = per_year;
    }
}

// The workspace: one column's values (or their logarithms), its trend and
// error, the fit's factor, every column's fit, kept between the pass that
// checks and fits all columns and the pass that writes, and for fits side
// by side each lane's values and the lanes' factor.
struct Workspace {
    double* x;
    double* trend_x;
    double* error_x;
    double* factor;
    double* fits;
    double* lane_values;
    double* lane_fits;
    double* lane_factor;
};

std::uint64_t fit_size(std::uint32_t lags) noexcept { return std::uint64_t{lags} + 3; }

// Whether a table's fits may go side by side: two-sided, with lags, and
// more than one column.
bool side_by_side_takes(const RegressionSettings& settings, const TableView& view) noexcept {
    return settings.lags > 0 && !settings.one_sided && view.columns > 1;
}

std::uint64_t workspace_size(const RequestSettings& request, const TableView& view) {
    const RegressionSettings settings = settings_of(request);
    const std::uint64_t lanes = side_by_side_takes(settings, view)
                                    ? kMostLanes * (std::uint64_t{view.rows} + fit_size(settings.lags)) +
                                          side_by_side_size(settings.lags)
                                    : 0;
    return 3 * std::uint64_t{view.rows} + regression_workspace_size(settings.lags) +
           view.columns * fit_size(settings.lags) + lanes;
}

// Column c's fit from its values x (count of them) into w.fits.
std::int32_t fit_column(const double* x, std::uint32_t count, const RegressionSettings& settings, std::uint32_t c,
                        const Workspace& w) noexcept {
    double* const fit = w.fits + c * fit_size(settings.lags);
    RegressionFit regression{};
    const std::int32_t status = regression_fit(x, count, settings, fit + 2, &regression, w.factor);
    fit[0] = regression.shift;
    fit[1] = regression.scale;
    return status;
}

// Every column read and fitted, the series of one length and no missing
// date `lanes` at a time side by side, the others alone: false at the first
// refusal of any (the fit one at a time then finds the first in the
// columns' order, with its words).
bool fitted_side_by_side(const TableView& view, const RegressionSettings& settings, bool log, bool gaps,
                         const SideBySide& lanes, std::uint32_t* first, std::uint32_t* end, const Workspace& w,
                         std::uint32_t* failed) noexcept {
    const std::uint64_t per_fit = fit_size(settings.lags);
    const auto values_of = [&](int slot) { return w.lane_values + slot * std::uint64_t{view.rows}; };
    std::uint32_t pending[kMostLanes];
    int count = 0;
    const auto fit_pending_alone = [&]() {
        bool fitted = true;
        for (int k = 0; k < count && fitted; ++k) {
            fitted = fit_column(values_of(k), end[pending[k]] - first[pending[k]], settings, pending[k], w) ==
                     TRENDSPLIT_OK;
        }
        count = 0;
        return fitted;
    };
    for (std::uint32_t c = 0; c < view.columns; ++c) {
        double* const x = values_of(count);
        if (read_column(view, c, log, gaps, &first[c], &end[c], x, failed) != TRENDSPLIT_OK) {
            return false;
        }
        const std::uint32_t n = end[c] - first[c];
        bool complete = true;
        for (std::uint32_t t = 0; t < n && complete; ++t) {
            complete = !std::isnan(x[t]);
        }
        if (!complete) {
            if (fit_column(x, n, settings, c, w) != TRENDSPLIT_OK) {
                return false;
            }
            continue;
        }
        if (count > 0 && end[pending[0]] - first[pending[0]] != n) {
            std::copy(x, x + n, w.x);
            if (!fit_pending_alone()) {
                return false;
            }
            std::copy(w.x, w.x + n, values_of(0));
        }
        pending[count++] = c;
        if (count < lanes.lanes) {
            continue;
        }
        const double* series[kMostLanes];
        std::int32_t statuses[kMostLanes];
        for (int k = 0; k < count; ++k) {
            series[k] = values_of(k);
        }
        lanes.fit(series, n, settings, w.lane_factor, w.lane_fits, statuses);
        for (int k = 0; k < count; ++k) {
            if (statuses[k] != TRENDSPLIT_OK) {
                return false;
            }
            std::copy(w.lane_fits + k * per_fit, w.lane_fits + (k + 1) * per_fit, w.fits + pending[k] * per_fit);
        }
        count = 0;
    }
    return fit_pending_alone();
}

std::int32_t split(const RequestSettings& request, const TableView& view, double* trend, double* cycle, double*,
                   double*,
                   std::uint32_t* first, std::uint32_t* end, double* workspace, std::uint64_t workspace_size_given,
                   std::uint32_t* failed) {
    const RegressionSettings settings = settings_of(request);
    const bool log = (request.options & TRENDSPLIT_LOG) != 0, gaps = (request.options & TRENDSPLIT_GAPS) != 0;
    const std::uint64_t needed = workspace_size(request, view);
    std::unique_ptr<double[]> owned;
    workspace = workspace_of(workspace, workspace_size_given, needed, owned);
    if (workspace == nullptr) {
        return TRENDSPLIT_NO_MEMORY;
    }
    double* const fits = workspace + 3 * std::uint64_t{view.rows} + regression_workspace_size(settings.lags);
    double* const lane_values = fits + view.columns * fit_size(settings.lags);
    double* const lane_fits = lane_values + kMostLanes * std::uint64_t{view.rows};
    const Workspace w{workspace, workspace + view.rows, workspace + 2 * std::uint64_t{view.rows},
                      workspace + 3 * std::uint64_t{view.rows}, fits, lane_values, lane_fits,
                      lane_fits + kMostLanes * fit_size(settings.lags)};
    const std::uint64_t per_fit = fit_size(settings.lags);
    // Every column checked and fitted before anything is written: side by
    // side where the lanes take them, else (or to find the first refusal)
    // one at a time.
    const SideBySide lanes = side_by_side_takes(settings, view) ? side_by_side() : SideBySide{1, nullptr};
    const bool fitted = lanes.lanes > 1 && fitted_side_by_side(view, settings, log, gaps, lanes, first, end, w, failed);
    for (std::uint32_t c = 0; c < view.columns && !fitted; ++c) {
        failed[0] = c;
        std::int32_t status = read_column(view, c, log, gaps, &first[c], &end[c], w.x, failed);
        if (status != TRENDSPLIT_OK) {
            return status;
        }
        double* const fit = w.fits + c * per_fit;
        RegressionFit regression{};
        status = regression_fit(w.x, end[c] - first[c], settings, fit + 2, &regression, w.factor);
        if (status == TRENDSPLIT_TOO_FEW_ROWS) {
            std::uint32_t values = 0;
            for (std::uint32_t i = first[c]; i < end[c]; ++i) {
                values += !std::isnan(view.table[view.at(i, c)]);
            }
            failed[1] = values;
            failed[2] = regression.rows;
            failed[3] = settings.lags == 0 ? 1 : settings.lags + 2;
        }
        if (status != TRENDSPLIT_OK) {
            return status;
        }
        fit[0] = regression.shift;
        fit[1] = regression.scale;
    }
    for (std::uint32_t c = 0; c < view.columns; ++c) {
        if (view.columns > 1) {  // one column is still in w.x
            read_column(view, c, log, gaps, &first[c], &end[c], w.x, failed);
        }
        const double* const fit = w.fits + c * per_fit;
        const RegressionFit regression{fit[0], fit[1], 0};
        const std::uint32_t count = end[c] - first[c];
        // Columns one after the other take the parts in place; series side
        // by side through the workspace.
        const std::uint64_t base = view.at(0, c);
        double* const trend_x = trend == nullptr ? nullptr : view.stride == 0 ? trend + base + first[c] : w.trend_x;
        double* const error_x = cycle == nullptr ? nullptr : view.stride == 0 ? cycle + base + first[c] : w.error_x;
        regression_parts(w.x, count, settings, fit + 2, regression, trend_x, error_x, w.factor);
        write_column(view, c, first[c], end[c], log, trend_x, error_x, trend, cycle);
    }
    failed[0] = 0;
    return TRENDSPLIT_OK;
}

std::uint32_t describe(const RequestSettings& settings, std::int32_t status, const std::uint32_t* failed,
                       const char* subject, char* text, std::uint32_t size) {
    const char* const who = subject != nullptr ? subject : "the series";
    const auto horizon = static_cast<unsigned>(settings.horizon), lags = static_cast<unsigned>(settings.lags);
    if (status == TRENDSPLIT_OK) {
        return lags == 0 ? write_text(text, size, "the regression filter's %u-period change", horizon)
                         : write_text(text, size, "the regression filter, horizon %u, lags %u", horizon, lags);
    }
    if (status == TRENDSPLIT_TOO_FEW_ROWS && lags == 0) {
        return write_text(text, size,
                          "%s: the regression filter's %u-period change needs more than %u values; it has %u", who,
                          horizon, horizon, failed[1]);
    }
    if (status == TRENDSPLIT_TOO_FEW_ROWS) {
        return write_text(text, size,
                          "%s: the regression filter with horizon %u and lags %u needs at least %u regression rows "
                          "(lags + 2); its %u values give %u",
                          who, horizon, lags, failed[3], failed[1], failed[2]);
    }
    if (status == TRENDSPLIT_COLLINEAR) {
        return write_text(text, size,
                          "%s: the regression filter's lags are collinear (the series is constant or a straight "
                          "line over its regression rows), so the forecast is not unique",
                          who);
    }
    return 0;
}

// A value's cost in plain splits: the fit's reflections, and in real time
// a refit at every date.
double cost(const RequestSettings& settings) { return (settings.options & TRENDSPLIT_ONE_SIDED) != 0 ? 20.0 : 4.0; }

std::uint32_t no_facts(const RequestSettings&) { return 0; }
const char* no_fact(const RequestSettings&, std::uint32_t) { return nullptr; }

}  // namespace

const MethodSlot kRegressionMethod = {"regression", "the regression filter", resolve, workspace_size,
                                      no_facts, no_fact, no_facts_words, cost, two_parts, split,
                                      describe};

}  // namespace trendsplit_internal
