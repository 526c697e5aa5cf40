// The weight the data choose: the smoothing weight that minimises a
// criterion of the smoother's fit (generalised cross-validation, or the
// restricted likelihood of the trend as a random walk of second order under
// white noise), found by a search whose every step is fixed: a grid of
// powers of two, then golden-section steps on log2 lambda around the grid's
// best, a set number of them. Each evaluation is trendsplit_smoother()'s,
// whose arithmetic is the same everywhere, so the chosen weight has the same
// bits on every platform.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include "core/portable_math.hpp"
#include "trendsplit_companion.h"
#include "core/weighted_system.hpp"

namespace {

// The grid: log2 lambda from kLowest in steps of kStep, kPoints of them
// (lambda from 1/16 to 2^44, about 1.8e13, below TRENDSPLIT_MAX_WEIGHT).
// Where its best is an end, the grid goes on past that end in the same
// steps while the criterion keeps falling, as far as kFloor (lambda about
// 6e-8, where the trend follows the data to within rounding) or kCeiling
// (about 2.8e14): a best weight there is at the search's limit.
constexpr double kLowest = -4.0, kStep = 4.0;
constexpr int kPoints = 13;
constexpr double kFloor = -24.0, kCeiling = 48.0;
// Golden-section steps after the grid: the bracket of two grid steps
// shrinks to 8 * 0.618^12, about 0.026 in log2 lambda (1.8 % in lambda).
constexpr int kGoldenSteps = 12;
constexpr double kGolden = 0.61803398874989484820;  // (sqrt 5 - 1) / 2

// The criterion at lambda = 2^u: the smoother's, +infinity where the
// weight is refused or the system is singular (that weight is then never
// the best); any other refusal is the series' own and ends the search.
struct Criterion {
    const double* series;
    const double* weights;
    std::uint32_t count, options;
    std::int32_t which;
    double* workspace;
    std::uint64_t workspace_size;
    std::int32_t status = TRENDSPLIT_OK;   // the series' own refusal, which ends the search
    std::int32_t skipped = TRENDSPLIT_OK;  // why a weight was left out, the last time one was
    std::uint32_t failed = 0;
    // The series lies on a straight line, which every weight fits exactly:
    // the criterion is its exact value there (no residual: GCV 0, REML
    // -infinity), not the rounding of a fit, and every weight ties.
    bool fits_exactly = false;
    // The best weight so far.
    double best_u = 0.0, best_value = 0.0;
    bool found = false;

    double operator()(double u) {
        double measures[TRENDSPLIT_MEASURES];
        const double lambda = trendsplit_internal::portable_exp2(u);
        const std::int32_t result = trendsplit_smoother(series, weights, count, lambda, options, nullptr, nullptr,
                                                        measures, workspace, workspace_size, &failed);
        const double infinity = std::numeric_limits<double>::infinity();
        if (result == TRENDSPLIT_BAD_WEIGHT || result == TRENDSPLIT_ZERO_PIVOT) {
            skipped = result;
            return infinity;
        }
        if (result != TRENDSPLIT_OK) {
            status = status == TRENDSPLIT_OK ? result : status;
            return infinity;
        }
        const double value =
            fits_exactly ? (which == TRENDSPLIT_GCV ? 0.0 : -infinity)
                         : measures[which == TRENDSPLIT_GCV ? TRENDSPLIT_MEASURE_GCV : TRENDSPLIT_MEASURE_REML];
        // NaN is never below anything; ties keep the smaller weight.
        if (value == value && (!found || value < best_value || (value == best_value && u < best_u))) {
            found = true;
            best_u = u;
            best_value = value;
        }
        return value == value ? value : infinity;
    }
};

// The grid, followed past an end while the criterion falls, then the
// golden-section steps between the best grid weight's neighbours; `f` keeps
// the best weight evaluated. Stops at a refusal of the series.
void search(Criterion& f) {
    double best = kLowest, best_value = 0.0;
    for (int k = 0; k < kPoints && f.status == TRENDSPLIT_OK; ++k) {
        const double u = kLowest + kStep * k, value = f(u);
        if (k == 0 || value < best_value) {
            best = u;
            best_value = value;
        }
    }
    // Past a best end of the grid, one step at a time while the criterion
    // falls; every point evaluated bounds the bracket.
    double lowest = kLowest, highest = kLowest + kStep * (kPoints - 1);
    // (On a straight line every weight ties: there is nothing to follow.)
    const double direction = f.fits_exactly ? 0.0 : best == lowest ? -kStep : best == highest ? kStep : 0.0;
    for (double u = best + direction; direction != 0.0 && f.status == TRENDSPLIT_OK && u >= kFloor && u <= kCeiling;
         u += direction) {
        const double value = f(u);
        lowest = u < lowest ? u : lowest;
        highest = u > highest ? u : highest;
        if (!(value < best_value)) {
            break;
        }
        best = u;
        best_value = value;
    }
    double a = best - kStep > lowest ? best - kStep : lowest;
    double b = best + kStep < highest ? best + kStep : highest;
    double c = b - kGolden * (b - a), d = a + kGolden * (b - a);
    double fc = f.status == TRENDSPLIT_OK ? f(c) : 0.0, fd = f.status == TRENDSPLIT_OK ? f(d) : 0.0;
    for (int step = 0; step < kGoldenSteps && f.status == TRENDSPLIT_OK; ++step) {
        if (fc <= fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - kGolden * (b - a);
            fc = f(c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + kGolden * (b - a);
            fd = f(d);
        }
    }
}

// Whether the observed dates (finite, of weight above 0) lie on one straight
// line, exactly: every weight then fits the series exactly, and the criteria
// differ only by rounding.
bool on_a_line(const double* values, const double* weights, std::uint32_t count) {
    std::uint32_t a = count, b = count;  // the last two observed dates
    for (std::uint32_t c = 0; c < count; ++c) {
        if (!std::isfinite(values[c]) || (weights != nullptr && !(weights[c] > 0.0))) {
            continue;
        }
        if (a < count && (values[b] - values[a]) * static_cast<double>(c - b) !=
                             (values[c] - values[b]) * static_cast<double>(b - a)) {
            return false;
        }
        a = b;
        b = c;
    }
    return true;
}

}  // namespace

extern "C" TRENDSPLIT_EXPORT std::uint64_t TRENDSPLIT_CALL trendsplit_choose_lambda_workspace_size(
    std::uint32_t count) noexcept {
    // The series, its scaled copy and the scaled weights, and the smoother's.
    return count < TRENDSPLIT_MIN_COUNT ? 0 : 3 * std::uint64_t{count} + trendsplit_smoother_workspace_size(count);
}

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_choose_lambda(
    const double* series, const double* weights, std::uint32_t count, std::uint32_t options, std::int32_t criterion,
    double* lambda, double* measures, double* workspace, std::uint64_t workspace_size,
    std::uint32_t* failed) noexcept {
    if (failed != nullptr) {
        *failed = 0;
    }
    if ((criterion != TRENDSPLIT_GCV && criterion != TRENDSPLIT_REML) || lambda == nullptr ||
        (options & ~std::uint32_t{TRENDSPLIT_GAPS | TRENDSPLIT_LOG}) != 0) {
        return TRENDSPLIT_BAD_ARGUMENT;
    }
    const bool log = (options & TRENDSPLIT_LOG) != 0;
    options &= ~std::uint32_t{TRENDSPLIT_LOG};
    // A refusal of the series itself comes from the first weight of the
    // grid, in trendsplit_smoother()'s words, and ends the search.
    if (series == nullptr || count < TRENDSPLIT_MIN_COUNT) {
        return trendsplit_smoother(series, weights, count, 1.0, options, nullptr, nullptr, nullptr, nullptr, 0,
                                   failed);
    }
    for (std::uint32_t i = 0; log && i < count; ++i) {
        if (series[i] <= 0.0) {
            if (failed != nullptr) {
                *failed = i;
            }
            return TRENDSPLIT_NOT_POSITIVE;
        }
    }
    // The series (or its logarithm), its scaled copy (and the scaled
    // weights), then the smoother's workspace: all in the workspace lent
    // when it holds trendsplit_choose_lambda_workspace_size(count); the
    // smoother's alone when it holds that; the rest obtained in one block.
    const auto needed = static_cast<std::size_t>(trendsplit_smoother_workspace_size(count));
    const std::size_t own = (weights != nullptr ? 3 : 2) * std::size_t{count};
    const bool all_lent = workspace != nullptr && workspace_size >= trendsplit_choose_lambda_workspace_size(count);
    const bool lent = !all_lent && workspace != nullptr && workspace_size >= needed;
    const std::unique_ptr<double[]> memory(all_lent ? nullptr
                                                    : new (std::nothrow) double[own + (lent ? 0 : needed)]);
    if (!all_lent && !memory) {
        return TRENDSPLIT_NO_MEMORY;
    }
    double* const values = all_lent ? workspace : memory.get();
    double* const scaled = values + count;
    double* const scaled_weights = weights != nullptr ? scaled + count : nullptr;
    double* const smoother_memory = all_lent ? workspace + own : lent ? workspace : memory.get() + own;
    // With TRENDSPLIT_LOG the criterion is that of ln y, whose split the
    // weight is for (a NaN or infinity stays what it is, for the smoother
    // to refuse or fill).
    for (std::uint32_t i = 0; i < count; ++i) {
        values[i] = log && std::isfinite(series[i]) ? trendsplit_internal::portable_log(series[i]) : series[i];
    }
    // Neither criterion's minimum moves when y is scaled: the search runs on
    // y times the power of two that brings its largest value into [1, 2),
    // whose squares cannot overflow, with the same bits wherever y's own
    // would not have.
    double largest = 0.0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const double size = std::fabs(values[i]);
        largest = size > largest && size <= std::numeric_limits<double>::max() ? size : largest;
    }
    const int exponent = largest > 0.0 ? -std::ilogb(largest) : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        scaled[i] = std::ldexp(values[i], exponent);
    }
    // Per-date weights c W give the fit of W under lambda / c: the search
    // runs on the weights times the power of two 2^k that brings the
    // heaviest into [1, 2), and its lambda' is lambda' 2^-k for the weights
    // as given, so that their scale moves the grid with the minimum.
    const int weight_exponent = std::ilogb(trendsplit_internal::date_weight_scale(weights, count));
    for (std::uint32_t i = 0; scaled_weights != nullptr && i < count; ++i) {
        scaled_weights[i] = std::ldexp(weights[i], weight_exponent);
    }
    Criterion f{scaled, scaled_weights, count, options, criterion, smoother_memory, needed};
    f.fits_exactly = on_a_line(scaled, weights, count);
    search(f);
    if (f.status != TRENDSPLIT_OK) {
        if (failed != nullptr) {
            *failed = f.failed;
        }
        return f.status;
    }
    if (!f.found) {
        return f.skipped;  // every weight of the search refused, or singular
    }
    const double chosen = std::ldexp(trendsplit_internal::portable_exp2(f.best_u), -weight_exponent);
    const bool at_limit = f.best_u == kFloor || f.best_u == kCeiling || chosen > TRENDSPLIT_MAX_WEIGHT;
    *lambda = chosen > TRENDSPLIT_MAX_WEIGHT ? TRENDSPLIT_MAX_WEIGHT : chosen;
    // The measures of the series itself at the chosen weight.
    const std::int32_t status =
        measures == nullptr ? TRENDSPLIT_OK
                            : trendsplit_smoother(values, weights, count, *lambda, options, nullptr, nullptr, measures,
                                                  smoother_memory, needed, nullptr);
    return status == TRENDSPLIT_OK && at_limit ? TRENDSPLIT_AT_SEARCH_LIMIT : status;
}
