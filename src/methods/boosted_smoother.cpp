// The iterated smoother. Each pass solves the system of the plain smoother
// with the last cycle as its right-hand side, so the factor is eliminated
// once and each pass is one sweep of it: the first pass the lanes'
// single-series sweep, trendsplit()'s own bits; the others in
// multiplications (PassFactor), a row's dependence on the one before a
// product and a difference. The criterion's traces come
// from the eigenvalues of D'D, the unit-root test from the shared least
// squares; every sum runs in a fixed order, every logarithm is the
// library's own, so the passes chosen are the same on every platform.

#include "methods/boosted_smoother.hpp"

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <new>

#include "split/lanes.hpp"
#include "methods/least_squares.hpp"
#include "core/portable_math.hpp"
#include "trendsplit_companion.h"

namespace trendsplit_internal {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kEpsilon = 0x1p-52;

// The root of 1 + sum_j w[j] / (pole[j] - sigma) between pole[i] and the
// next pole (or, for the last, pole[i] + sum w), poles ascending, weights
// above 0: the function rises from -inf to +inf there. The origin is the
// nearer pole, so that sigma - pole is found to its own relative accuracy;
// Newton's steps kept inside a shrinking bracket, a bisection where a step
// would leave it, until the bracket is a few units in the last place of
// sigma wide. `offsets` holds `count` doubles of scratch.
double secular_root(const double* pole, const double* weight, std::uint32_t count, std::uint32_t i,
                    double weight_sum, double* offsets) {
    const double gap = i + 1 < count ? pole[i + 1] - pole[i] : weight_sum;
    const auto value = [&](double tau, double* slope) {
        double sum = 1.0, rise = 0.0;
        for (std::uint32_t j = 0; j < count; ++j) {
            const double inverse = 1.0 / (offsets[j] - tau);
            const double term = weight[j] * inverse;
            sum += term;
            rise += term * inverse;
        }
        *slope = rise;
        return sum;
    };
    for (std::uint32_t j = 0; j < count; ++j) {
        offsets[j] = pole[j] - pole[i];
    }
    double slope = 0.0;
    const double half = 0.5 * gap;
    const bool from_left = i + 1 == count || value(half, &slope) >= 0.0;
    const std::uint32_t origin = from_left ? i : i + 1;
    if (!from_left) {
        for (std::uint32_t j = 0; j < count; ++j) {
            offsets[j] = pole[j] - pole[origin];
        }
    }
    double low = from_left ? 0.0 : half - gap, high = from_left ? half : 0.0;
    if (i + 1 == count) {
        high = gap;
    }
    double tau = 0.5 * (low + high);
    for (int step = 0; step < 200; ++step) {
        const double f = value(tau, &slope);
        if (f > 0.0) {
            high = tau;
        } else if (f < 0.0) {
            low = tau;
        } else {
            break;
        }
        double next = tau - f / slope;
        if (!(next > low && next < high)) {
            next = 0.5 * (low + high);
        }
        const double scale = std::fabs(pole[origin] + tau);
        if (next == tau || high - low <= 4.0 * kEpsilon * scale) {
            tau = next;
            break;
        }
        tau = next;
    }
    return pole[origin] + tau;
}

// The eigenvalues of one half of D D' (the odd or the even sine modes),
// with N = n - 2: poles mu_k^2, mu_k = 4 sin^2(pi k / (2 (N + 1))), and
// weights 2 z_k^2, z_k^2 = 2 / (N + 1) sin^2(pi k / (N + 1)).
std::uint32_t half_eigenvalues(std::uint32_t order, std::uint32_t first_mode, double* out, double* scratch) {
    double* const pole = scratch;
    double* const weight = scratch + order;
    double* const offsets = scratch + 2 * std::size_t{order};
    std::uint32_t count = 0;
    double weight_sum = 0.0;
    for (std::uint32_t k = first_mode; k <= order; k += 2) {
        const double half_angle = portable_sin_pi_ratio(k, 2 * (std::uint64_t{order} + 1));
        const double mu = 4.0 * half_angle * half_angle;
        const double angle = portable_sin_pi_ratio(k, std::uint64_t{order} + 1);
        pole[count] = mu * mu;
        weight[count] = 2.0 * (2.0 / (order + 1.0)) * angle * angle;
        weight_sum += weight[count];
        ++count;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        out[i] = secular_root(pole, weight, count, i, weight_sum, offsets);
    }
    return count;
}

// The factor of the passes after the first, in multiplications and two
// rows at a time. Row i of the forward sweep is
//     z[i] = (u[i] - b[i] z[i-2]) - a[i] z[i-1],   u = r / p, a = alpha / p, b = f[i-2] / p,
// and substituting it into row i + 1 gives z[i+1] from z[i-1] and z[i-2]
// as well, so both rows of a pair hang on the pair before by one product
// and one sum, not two; the backward sweep x[i] = (z[i] - beta x[i+1]) -
// gamma x[i+2] is paired the same way. Every coefficient is formed once
// (trendsplit()'s own sweep divides at each row; the first pass keeps it).
struct PassFactor {
    std::uint32_t count;
    double *scale, *back1, *back2;  // 1 / p, a, b
    double *ahead1, *ahead2;        // z[i+1] on z[i-1] and z[i-2]: a[i+1] a[i] - b[i+1], a[i+1] b[i]
    double *down1, *down2;          // x[i-1] on x[i+1] and x[i+2]: beta[i-1] beta[i] - gamma[i-1], beta[i-1] gamma[i]
    const double* beta;
    const double* gamma;

    // Doubles of memory for a factor of n rows.
    static std::uint64_t size(std::uint32_t n) noexcept { return 7 * std::uint64_t{n}; }

    PassFactor(const Factor& factor, double* memory) noexcept
        : count(factor.count), scale(memory), back1(memory + count), back2(memory + 2 * std::size_t{count}),
          ahead1(memory + 3 * std::size_t{count}), ahead2(memory + 4 * std::size_t{count}),
          down1(memory + 5 * std::size_t{count}), down2(memory + 6 * std::size_t{count}), beta(factor.beta),
          gamma(factor.gamma) {
        for (std::uint32_t i = 0; i < count; ++i) {
            scale[i] = 1.0 / factor.pivot[i];
            back1[i] = factor.alpha[i] / factor.pivot[i];
            back2[i] = factor.f_prev2[i] / factor.pivot[i];
        }
        for (std::uint32_t i = 0; i + 1 < count; ++i) {
            ahead1[i + 1] = back1[i + 1] * back1[i] - back2[i + 1];
            ahead2[i + 1] = back1[i + 1] * back2[i];
            down1[i] = beta[i] * beta[i + 1] - gamma[i];
            down2[i] = i + 2 < count ? beta[i] * gamma[i + 1] : 0.0;
        }
    }

    // cycle <- cycle - S cycle; returns the new cycle's sum of squares (two
    // partial sums, in a fixed order).
    double pass(double* cycle, double* z) const noexcept {
        double z1 = 0.0, z2 = 0.0;  // z[i-1], z[i-2]
        std::uint32_t i = 0;
        for (; i + 1 < count; i += 2) {
            const double u0 = cycle[i] * scale[i], u1 = cycle[i + 1] * scale[i + 1];
            const double first = (u0 - back2[i] * z2) - back1[i] * z1;
            const double second = ((u1 - back1[i + 1] * u0) + ahead1[i + 1] * z1) + ahead2[i + 1] * z2;
            z[i] = first;
            z[i + 1] = second;
            z2 = first;
            z1 = second;
        }
        if (i < count) {
            z[i] = (cycle[i] * scale[i] - back2[i] * z2) - back1[i] * z1;
        }
        double x1 = 0.0, x2 = 0.0, even = 0.0, odd = 0.0;  // x[i+1], x[i+2]
        std::uint32_t k = count;
        for (; k >= 2; k -= 2) {
            const std::uint32_t row = k - 1;
            const double last = (z[row] - beta[row] * x1) - gamma[row] * x2;
            const double before = ((z[row - 1] - beta[row - 1] * z[row]) + down1[row - 1] * x1) + down2[row - 1] * x2;
            cycle[row] -= last;
            cycle[row - 1] -= before;
            even += cycle[row] * cycle[row];
            odd += cycle[row - 1] * cycle[row - 1];
            x2 = last;
            x1 = before;
        }
        if (k == 1) {
            cycle[0] -= (z[0] - beta[0] * x1) - gamma[0] * x2;
            even += cycle[0] * cycle[0];
        }
        return even + odd;
    }
};

// The criterion's two terms at the last two passes, for later_bound().
struct CriterionHistory {
    double fit = kNaN, penalty = kNaN;             // at m - 1
    double fit_before = kNaN, penalty_before = kNaN;  // at m - 2
    void advance(double fit_now, double penalty_now) noexcept {
        fit_before = fit;
        penalty_before = penalty;
        fit = fit_now;
        penalty = penalty_now;
    }
};

// A lower bound of the criterion at every pass after m, from its two terms
// at m and the pass before. Both are sums sum_i w_i s_i^k of k with weights
// w_i >= 0 (the fit's c(m)'c(m) = sum a_i^2 s_i^2m over the eigenvectors;
// the penalty's steps ln(n)/tr(I - S) sum s_i^k (1 - s_i)), and such a
// sequence is log-convex: its ratios never fall. So the fit after k more
// passes is at least fit r^k, r = fit(m)/fit(m-1), and the penalty at least
// its value plus steps that shrink no faster than q = step(m)/step(m-1).
// The least of these over the passes left is the bound, with a margin of
// 10^-9 for the rounding of the sums; minus infinity before two passes.
double later_bound(double fit, double penalty, const CriterionHistory& history, std::uint32_t left) noexcept {
    if (std::isnan(history.penalty_before) || left == 0) {
        return -HUGE_VAL;
    }
    const double ratio = fit / history.fit;
    const double step = penalty - history.penalty, step_before = history.penalty - history.penalty_before;
    const double shrink = step_before > 0.0 ? step / step_before : 0.0;
    double least = HUGE_VAL, fit_later = fit, step_later = step, penalty_later = penalty;
    for (std::uint32_t k = 1; k <= left; ++k) {
        fit_later *= ratio;
        step_later *= shrink;
        penalty_later += step_later;
        least = std::fmin(least, fit_later + penalty_later);
    }
    return least * (1.0 - 1e-9);
}

}  // namespace

void second_difference_eigenvalues(std::uint32_t n, double* eigenvalues, double* scratch) noexcept {
    eigenvalues[0] = 0.0;
    eigenvalues[1] = 0.0;
    const std::uint32_t order = n - 2;
    const std::uint32_t odd = half_eigenvalues(order, 1, eigenvalues + 2, scratch);
    half_eigenvalues(order, 2, eigenvalues + 2 + odd, scratch);
}

// The eigenvalues of D'D for the last length this thread asked for: they
// depend on the length alone, and a host that iterates many series of one
// length (or one series again) pays for them once. NULL when memory is
// short.
const double* kept_eigenvalues(std::uint32_t n) noexcept {
    struct Kept {
        std::uint32_t count = 0;
        std::unique_ptr<double[]> values;
    };
    thread_local Kept kept;
    if (kept.count != n || !kept.values) {
        kept.count = 0;
        kept.values.reset(new (std::nothrow) double[4 * std::size_t{n}]);
        if (!kept.values) {
            return nullptr;
        }
        second_difference_eigenvalues(n, kept.values.get(), kept.values.get() + n);
        kept.count = n;
    }
    return kept.values.get();
}

std::uint32_t adf_largest_lag(std::uint32_t n) noexcept {
    return static_cast<std::uint32_t>(std::floor(12.0 * std::sqrt(std::sqrt(n / 100.0))));
}

std::uint64_t adf_workspace_size(std::uint32_t n) noexcept {
    return BlockFactor::size(adf_largest_lag(n) + 2) + adf_largest_lag(n) + 2;
}

double adf_statistic(const double* c, std::uint32_t n, double* workspace, std::uint32_t* rows) noexcept {
    const std::uint32_t largest = adf_largest_lag(n);
    const std::uint32_t terms = largest + 2;  // 1, c[t-1], and the lagged differences
    *rows = n - largest - 1;
    BlockFactor factor(terms, workspace);
    double* const inverse_row = workspace + BlockFactor::size(terms);
    for (std::uint32_t t = largest + 1; t < n; ++t) {
        factor.row[0] = 1.0;
        factor.row[1] = c[t - 1];
        for (std::uint32_t j = 1; j <= largest; ++j) {
            factor.row[1 + j] = c[t - j] - c[t - j - 1];
        }
        factor.row[terms] = c[t] - c[t - 1];
        factor.add();
    }
    factor.reduce();
    // The lag order: the smallest p that minimises T ln(RSS_p / T) + (p + 2) ln T.
    const double count = *rows, log_count = portable_log(count);
    std::uint32_t chosen = 0;
    double best = HUGE_VAL;
    for (std::uint32_t p = 0; p <= largest && p + 2 < *rows; ++p) {
        const double rss = factor.residual_squares(p + 2);
        const double bic = rss > 0.0 ? count * portable_log(rss / count) + (p + 2) * log_count : -HUGE_VAL;
        if (bic < best) {
            best = bic;
            chosen = p;
        }
    }
    // rho's t-statistic in the fit on the first p + 2 terms: rho = beta[1],
    // its variance s^2 times the squared length of row 1 of R^-1.
    const std::uint32_t used = chosen + 2;
    const double* const r = factor.r;
    const std::uint32_t width = factor.width;
    for (std::uint32_t j = 0; j < used; ++j) {
        if (!(std::fabs(r[j * width + j]) > kCollinearShare * std::sqrt(factor.squares[j]))) {
            return kNaN;
        }
    }
    double coefficients[2] = {0.0, 0.0};
    {
        // Back-substitution for beta[1] alone needs beta[2 ..]: solve all.
        double* const beta = inverse_row;  // used as scratch first
        for (std::uint32_t j = used; j-- > 0;) {
            double sum = r[j * width + factor.terms];
            for (std::uint32_t l = j + 1; l < used; ++l) {
                sum -= r[j * width + l] * beta[l];
            }
            beta[j] = sum / r[j * width + j];
        }
        coefficients[1] = beta[1];
    }
    // Row 1 of R^-1: v R = e_1, v[0] = 0.
    double length = 0.0;
    for (std::uint32_t j = 0; j < used; ++j) {
        double sum = j == 1 ? 1.0 : 0.0;
        for (std::uint32_t l = 0; l < j; ++l) {
            sum -= inverse_row[l] * r[l * width + j];
        }
        inverse_row[j] = j == 0 ? 0.0 : sum / r[j * width + j];
        length += inverse_row[j] * inverse_row[j];
    }
    const double variance = factor.residual_squares(used) / (count - used);
    return coefficients[1] / std::sqrt(variance * length);
}

double adf_critical_value(std::uint32_t rows, double level) noexcept {
    // Rows of the response surface for one series with a constant: 1 %, 5 %, 10 %.
    static const double kSurface[3][4] = {{-3.43035, -6.5393, -16.786, -79.433},
                                          {-2.86154, -2.8903, -4.234, -40.040},
                                          {-2.56677, -1.5384, -2.809, 0.0}};
    const double* const b = kSurface[level == 0.01 ? 0 : level == 0.05 ? 1 : 2];
    const double t = rows;
    return b[0] + b[1] / t + b[2] / (t * t) + b[3] / (t * t * t);
}

std::uint64_t boosted_workspace_size(std::uint32_t n, const BoostSettings& settings) noexcept {
    // The factor (5 n), the sweep's scratch, the last cycle, the kept one,
    // the plain trend (n each) and the passes' coefficients; for the
    // criterion the shares and their powers (n each); for the test its fit.
    return 9 * std::uint64_t{n} + PassFactor::size(n) + (settings.rule == kBoostCriterion ? 2 * std::uint64_t{n} : 0) +
           (settings.rule == kBoostUnitRoot ? adf_workspace_size(n) : 0);
}

std::int32_t boosted_split(const double* x, std::uint32_t n, double lambda, const BoostSettings& settings,
                           double* trend, double* cycle, double* facts, double* workspace) noexcept {
    const std::uint32_t largest = settings.rule == kBoostFixed ? settings.passes : settings.largest;
    const bool criterion = settings.rule == kBoostCriterion, unit_root = settings.rule == kBoostUnitRoot;
    const double* const eigenvalues = criterion ? kept_eigenvalues(n) : nullptr;
    if (criterion && eigenvalues == nullptr) {
        return TRENDSPLIT_NO_MEMORY;
    }
    double* const z = workspace + 5 * std::size_t{n};
    double* const last = z + n;
    double* const kept = last + n;    // the cycle at the m chosen so far
    double* const plain = kept + n;   // the trend of pass 1
    double* const quotients = plain + n;
    double* const extra = quotients + PassFactor::size(n);
    LengthFactors factors(lambda, n, workspace);
    if (!factors.regular(n)) {
        return TRENDSPLIT_ZERO_PIVOT;
    }
    const Factor& factor = factors.factor(n);
    const PassFactor passes(factor, quotients);
    const std::uint32_t fact_count = kFactPath + (settings.rule == kBoostFixed ? 0 : settings.largest);
    for (std::uint32_t k = 0; k < fact_count && facts != nullptr; ++k) {
        facts[k] = kNaN;
    }
    // Pass 1: the plain smoother, trendsplit()'s bits; its cycle y - trend.
    {
        const double* series[1] = {x};
        double* output[1] = {plain};
        single_lane_sweep(factor, series, output, 1, 1, z, nullptr);
        for (std::uint32_t i = 0; i < n; ++i) {
            last[i] = x[i] - plain[i];
            kept[i] = last[i];
        }
    }
    double plain_squares = 0.0;
    for (std::uint32_t i = 0; i < n; ++i) {
        plain_squares += last[i] * last[i];
    }
    double squares = plain_squares;
    // The criterion's traces: tr(I - S) = sum s_i and tr(B_m) = sum (1 - s_i^m).
    double* const shares = extra;          // s_i
    double* const powers = extra + n;      // s_i^m
    double plain_trace = 0.0, log_count = 0.0;
    if (criterion) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const double scaled = lambda * eigenvalues[i];
            shares[i] = scaled / (1.0 + scaled);
            powers[i] = shares[i];
            plain_trace += shares[i];
        }
        log_count = portable_log(static_cast<double>(n));
    }
    // tr(B_m) after the powers advance to s_i^m (with `advance`), in four
    // partial sums of a fixed order.
    const auto traced = [&](bool advance) {
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        std::uint32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            for (std::uint32_t k = 0; k < 4 && advance; ++k) {
                powers[i + k] *= shares[i + k];
            }
            s0 += 1.0 - powers[i];
            s1 += 1.0 - powers[i + 1];
            s2 += 1.0 - powers[i + 2];
            s3 += 1.0 - powers[i + 3];
        }
        for (; i < n; ++i) {
            powers[i] *= advance ? shares[i] : 1.0;
            s0 += 1.0 - powers[i];
        }
        return (s0 + s1) + (s2 + s3);
    };
    double* const test_space = extra;
    CriterionHistory history;
    std::uint32_t rows = 0;
    std::uint32_t chosen = 1;
    double best = HUGE_VAL, chosen_value = kNaN, critical = kNaN;
    bool stopped = settings.rule == kBoostFixed;
    for (std::uint32_t m = 1; m <= largest; ++m) {
        if (m > 1) {  // c(m) = (I - S) c(m - 1): one sweep of the kept factor
            squares = passes.pass(last, z);
        }
        double path = kNaN;
        if (criterion) {
            const double penalty = log_count * traced(m > 1) / plain_trace;
            path = squares / plain_squares + penalty;
            if (path < best) {
                best = path;
                chosen = m;
                chosen_value = path;
                for (std::uint32_t i = 0; i < n && m > 1; ++i) {
                    kept[i] = last[i];
                }
            }
            // Stop once no later criterion can be below the least so far.
            if (m > chosen && later_bound(squares / plain_squares, penalty, history, largest - m) > best) {
                stopped = true;
                break;
            }
            history.advance(squares / plain_squares, penalty);
        } else if (unit_root) {
            path = adf_statistic(last, n, test_space, &rows);
            critical = adf_critical_value(rows, settings.level);
            chosen = m;
            chosen_value = path;
            for (std::uint32_t i = 0; i < n && m > 1; ++i) {
                kept[i] = last[i];
            }
            if (path < critical) {
                stopped = true;
            }
        } else if (m > 1) {
            chosen = m;
            for (std::uint32_t i = 0; i < n; ++i) {
                kept[i] = last[i];
            }
        }
        if (facts != nullptr && settings.rule != kBoostFixed) {
            facts[kFactPath + m - 1] = path;
        }
        if (stopped && unit_root) {
            break;
        }
    }
    if (criterion && !stopped) {
        stopped = chosen < largest;  // the least criterion below the bound is a stop
    }
    // The cycle c(m*) and the trend y - c(m*); at m* = 1 trendsplit()'s own
    // trend and cycle.
    for (std::uint32_t i = 0; i < n; ++i) {
        if (trend != nullptr) {
            trend[i] = chosen == 1 ? plain[i] : x[i] - kept[i];
        }
        if (cycle != nullptr) {
            cycle[i] = kept[i];
        }
    }
    if (facts != nullptr) {
        facts[kFactPasses] = chosen;
        facts[kFactRule] = settings.rule;
        facts[kFactValue] = chosen_value;
        facts[kFactCritical] = unit_root ? critical : kNaN;
        facts[kFactBoundReached] = !stopped && settings.rule != kBoostFixed ? 1.0 : 0.0;
    }
    return TRENDSPLIT_OK;
}

}  // namespace trendsplit_internal

namespace trendsplit_internal {

std::uint64_t boosted_gaps_workspace_size(std::uint32_t n) noexcept { return 5 * std::uint64_t{n}; }

std::int32_t boosted_through_gaps(const double* x, std::uint32_t n, double lambda, std::uint32_t passes,
                                  double* trend, double* cycle, double* facts, double* workspace,
                                  std::uint32_t* failed) noexcept {
    double* const solve = workspace;           // trendsplit_weighted()'s 3 n
    double* const pass_trend = workspace + 3 * std::size_t{n};
    double* const last = pass_trend + n;       // the cycle so far, NaN at a missing date
    for (std::uint32_t i = 0; i < n; ++i) {
        last[i] = x[i];
        trend[i] = 0.0;
    }
    for (std::uint32_t m = 1; m <= passes; ++m) {
        // The trend of the last cycle, its missing dates of weight 0.
        const std::int32_t status = trendsplit_weighted(last, nullptr, n, lambda, pass_trend, 1, solve, failed);
        if (status != TRENDSPLIT_OK) {
            return status;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            if (std::isnan(x[i])) {
                trend[i] += pass_trend[i];  // a missing date's trend: the passes' trends added up
            } else {
                last[i] -= pass_trend[i];
            }
        }
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!std::isnan(x[i])) {
            trend[i] = x[i] - last[i];
        }
        cycle[i] = last[i];
    }
    if (facts != nullptr) {
        facts[kFactPasses] = passes;
        facts[kFactRule] = kBoostFixed;
        facts[kFactValue] = kNaN;
        facts[kFactCritical] = kNaN;
        facts[kFactBoundReached] = 0.0;
    }
    return TRENDSPLIT_OK;
}

}  // namespace trendsplit_internal
