// The regression filter's least squares, by Givens rotations: each row of
// the regression is rotated into a triangular factor R of the terms (the
// constant and the p lags) as it is read, so that the fit keeps (p + 1)^2
// numbers however long the series, and a one-sided fit is the same factor
// solved at every date. Rotations are orthogonal: the fit is backward
// stable (a QR factorisation), never the normal equations.
//
// The values enter shifted by the span's first value and scaled by a power
// of two, which bring them into [-2, 2] (the forecast is unchanged: the
// constant absorbs the shift) and keep every square far from overflow.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>

#include "methods/least_squares.hpp"
#include "request/method_slot.hpp"
#include "core/portable_math.hpp"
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
// error, the fit's factor, and every column's fit, kept between the pass
// that checks and fits all columns and the pass that writes.
struct Workspace {
    double* x;
    double* trend_x;
    double* error_x;
    double* factor;
    double* fits;
};

std::uint64_t fit_size(std::uint32_t lags) noexcept { return std::uint64_t{lags} + 3; }

std::uint64_t workspace_size(const RequestSettings& settings, const TableView& view) {
    return 3 * std::uint64_t{view.rows} + regression_workspace_size(static_cast<std::uint32_t>(settings.lags)) +
           view.columns * fit_size(static_cast<std::uint32_t>(settings.lags));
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
    const Workspace w{workspace, workspace + view.rows, workspace + 2 * std::uint64_t{view.rows},
                      workspace + 3 * std::uint64_t{view.rows},
                      workspace + 3 * std::uint64_t{view.rows} + regression_workspace_size(settings.lags)};
    const std::uint64_t per_fit = fit_size(settings.lags);
    // Every column checked and fitted before anything is written.
    for (std::uint32_t c = 0; c < view.columns; ++c) {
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
