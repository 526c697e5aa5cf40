// The smoother's diagonal, its measures of fit, the bands and the weight
// the data choose, against the same quantities of a dense system
// W + lambda D'D built from the rows of D and inverted in long double.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/portable_math.hpp"
#include "reference.hpp"
#include "trendsplit.h"
#include "trendsplit_companion.h"

namespace {

using Matrix = reference::Matrix;
// A quiet NaN marks a missing date in the series with gaps.
const double kNan = std::numeric_limits<double>::quiet_NaN();

// W + lambda D'D, D's rows (1, -2, 1).
Matrix weighted_matrix(const std::vector<double>& w, long double lambda) {
    // Like penalty_matrix but with the per-date weights on the diagonal, so a date of weight 0
    // contributes only through the penalty.
    const std::size_t n = w.size();
    Matrix a(n, std::vector<long double>(n, 0.0L));
    for (std::size_t i = 0; i < n; ++i) {
        a[i][i] = w[i];
    }
    for (std::size_t r = 0; r + 2 < n; ++r) {
        const long double row[3] = {1.0L, -2.0L, 1.0L};
        for (int p = 0; p < 3; ++p) {
            for (int q = 0; q < 3; ++q) {
                a[r + p][r + q] += lambda * row[p] * row[q];
            }
        }
    }
    return a;
}

// The inverse and ln det of a symmetric positive definite matrix by
// Gauss-Jordan elimination with partial pivoting.
Matrix inverse(Matrix a, long double* log_det) {
    const std::size_t n = a.size();
    Matrix inv(n, std::vector<long double>(n, 0.0L));
    for (std::size_t i = 0; i < n; ++i) {
        inv[i][i] = 1.0L;
    }
    *log_det = 0.0L;
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < n; ++r) {
            pivot = std::fabs(a[r][c]) > std::fabs(a[pivot][c]) ? r : pivot;
        }
        std::swap(a[c], a[pivot]);
        std::swap(inv[c], inv[pivot]);
        // A zero pivot would divide by zero and add ln 0; the matrices passed in are positive
        // definite, which rules that out.
        const long double p = a[c][c];
        *log_det += std::log(std::fabs(p));
        for (std::size_t k = 0; k < n; ++k) {
            // Scaling the pivot row to 1 and then clearing column c from every other row, above as
            // well as below, turns a into the identity and inv into the inverse.
            a[c][k] /= p;
            inv[c][k] /= p;
        }
        for (std::size_t r = 0; r < n; ++r) {
            // Rows whose entry in column c is already zero are skipped, as subtracting zero times
            // the pivot row would change nothing.
            if (r != c && a[r][c] != 0.0L) {
                const long double f = a[r][c];
                for (std::size_t k = 0; k < n; ++k) {
                    a[r][k] -= f * a[c][k];
                    inv[r][k] -= f * inv[c][k];
                }
            }
        }
    }
    return inv;
}

// One configuration of length, weight and kind of per-date weighting for the dense comparison.
struct Case {
    const char* name;
    std::size_t n;
    double lambda;
    int weights;  // 0: every date 1; 1: missing dates (NaN, TRENDSPLIT_GAPS); 2: the caller's weights
};

// The dense quantities the library's measures are defined by.
struct Dense {
    // The dense diagonal, trend, trace of the hat matrix, weighted residual sum of squares,
    // penalty, log determinant and count of observed dates.
    std::vector<long double> diagonal, trend;
    long double trace = 0, rss = 0, penalty = 0, log_det = 0, observed = 0;
};

Dense dense(const std::vector<double>& y, const std::vector<double>& w, double lambda) {
    Dense d;
    const std::size_t n = y.size();
    // The inverse of W + lambda D'D yields both the smoother's diagonal and, applied to W y, the
    // trend.
    const Matrix inv = inverse(weighted_matrix(w, lambda), &d.log_det);
    d.trend.assign(n, 0.0L);
    for (std::size_t i = 0; i < n; ++i) {
        d.diagonal.push_back(inv[i][i]);
        for (std::size_t j = 0; j < n; ++j) {
            // Dates of weight 0 are skipped rather than multiplied, because their y is NaN and 0
            // times NaN would turn the whole sum into NaN.
            d.trend[i] += w[j] > 0 ? inv[i][j] * w[j] * y[j] : 0.0L;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        // The trace of the hat matrix inverse(A) W is the sum of w_i times the i-th diagonal
        // element of the inverse.
        d.trace += w[i] * inv[i][i];
        if (w[i] > 0) {
            // Only dates with positive weight count toward the residuals and toward the number
            // observed.
            d.rss += w[i] * (y[i] - d.trend[i]) * (y[i] - d.trend[i]);
            d.observed += 1;
        }
        if (i + 2 < n) {
            // Each second difference of the trend is one row of D applied to it, so the penalty is
            // the squared length of D times the trend.
            const long double c = d.trend[i + 2] - 2 * d.trend[i + 1] + d.trend[i];
            d.penalty += c * c;
        }
    }
    return d;
}

// The tolerance is relative to want; a tolerance of 0 demands exact equality, and a want of 0
// accepts only a got of 0.
void expect_close(long double got, long double want, long double tolerance, const char* what) {
    EXPECT_LE(std::fabs(got - want), tolerance * std::fabs(want)) << what << ": " << static_cast<double>(got)
                                                                   << " vs " << static_cast<double>(want);
}

TEST(Smoother, DiagonalAndMeasuresAgainstTheDenseInverse) {
    const Case cases[] = {
        {"short", 6, 1.0, 0},          {"annual", 40, 6.25, 0},       {"quarterly", 120, 1600.0, 0},
        {"monthly", 200, 129600.0, 0}, {"tiny weight", 50, 1e-3, 0},  {"gaps", 60, 1600.0, 1},
        {"gaps, small", 30, 10.0, 1},  {"weights", 80, 100.0, 2},     {"weights, large", 150, 1e5, 2},
    };
    // A fixed seed makes the gap positions and the per-date weights the same on each run.
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> y = reference::wavy_series(c.n, 3), w(c.n, 1.0);
        for (std::size_t i = 0; i < c.n; ++i) {
            // Gaps fall only at dates 3 through n - 4, about one date in five, so the first three
            // and last three dates stay observed.
            if (c.weights == 1 && i > 2 && i + 3 < c.n && random() % 5 == 0) {
                y[i] = kNan;
                w[i] = 0.0;
            }
            if (c.weights == 2) {
                // A mantissa of 1 + k/1000 for k below 1000, scaled by 2^e with e from -3 to 3,
                // gives weights from 1/8 up to 15.992.
                w[i] = std::ldexp(1.0 + random() % 1000 / 1000.0, static_cast<int>(random() % 7) - 3);
            }
        }
        const Dense want = dense(y, w, c.lambda);
        std::vector<double> trend(c.n), variance(c.n), measures(TRENDSPLIT_MEASURES);
        // Series with NaN need TRENDSPLIT_GAPS; in that mode the library gets no weight array and
        // finds the gaps from the NaN, while w holds them only for the dense side.
        const std::uint32_t options = c.weights == 1 ? TRENDSPLIT_GAPS : 0;
        ASSERT_EQ(trendsplit_smoother(y.data(), c.weights == 2 ? w.data() : nullptr, static_cast<std::uint32_t>(c.n),
                                      c.lambda, options, trend.data(), variance.data(), measures.data(), nullptr, 0,
                                      nullptr),
                  TRENDSPLIT_OK);
        // The trend is the weighted solve's, bit for bit.
        std::vector<double> solved(c.n);
        // A scratch array of 4n doubles is lent to the weighted solve.
        std::vector<double> scratch(4 * c.n);
        ASSERT_EQ(trendsplit_weighted(y.data(), c.weights == 2 ? w.data() : nullptr, static_cast<std::uint32_t>(c.n),
                                      c.lambda, solved.data(), 1, scratch.data(), nullptr),
                  TRENDSPLIT_OK);
        EXPECT_TRUE(reference::same_bits(trend, solved));
        // The infinity norm of D'D is at most 1 + 4 + 6 + 4 + 1 = 16, so the tolerance scales with
        // the norm of the matrix; at lambda 1600 it is 8 times 2.2e-16 times 25601, about 4.5e-11.
        const long double tolerance = 8 * std::numeric_limits<double>::epsilon() * (1 + 16 * c.lambda);
        long double largest = 0;
        for (const long double v : want.diagonal) {
            largest = std::max(largest, v);
        }
        for (std::size_t i = 0; i < c.n; ++i) {
            // Each variance is judged against the largest diagonal element, so small elements are
            // not held to a tighter relative bound than the solve can give.
            EXPECT_LE(std::fabs(variance[i] - want.diagonal[i]), tolerance * largest) << "date " << i;
        }
        const long double m = want.observed;
        // The scale divides by m - 2 because D maps every straight line to zero, so two degrees of
        // freedom go to the line the penalty does not touch.
        const long double sigma2 = (want.rss + c.lambda * want.penalty) / (m - 2);
        // The count of observed dates is an integer, so a tolerance of 0 demands it exactly.
        expect_close(measures[TRENDSPLIT_MEASURE_OBSERVED], m, 0, "observed");
        expect_close(measures[TRENDSPLIT_MEASURE_TRACE], want.trace, tolerance, "trace");
        expect_close(measures[TRENDSPLIT_MEASURE_LOG_DET], want.log_det, 1e-12L, "log det");
        expect_close(measures[TRENDSPLIT_MEASURE_RSS], want.rss, 1e-9L, "rss");
        expect_close(measures[TRENDSPLIT_MEASURE_SCALE], sigma2, 1e-9L, "sigma^2");
        // GCV is m times the residual sum of squares over (m - trace) squared.
        expect_close(measures[TRENDSPLIT_MEASURE_GCV], m * want.rss / ((m - want.trace) * (m - want.trace)), 1e-9L,
                     "gcv");
        // The REML criterion is (m - 2) ln sigma^2 plus ln det of the matrix minus (n - 2) ln
        // lambda, with n the full length, gaps included.
        expect_close(measures[TRENDSPLIT_MEASURE_REML],
                     (m - 2) * std::log(sigma2) + want.log_det - (c.n - 2) * std::log(static_cast<long double>(c.lambda)),
                     1e-11L, "reml");
    }
}

// Each prefix's last diagonal element of its own inverse, and the one-sided
// trend's bits.
TEST(Smoother, OneSidedVarianceIsEachPrefixsLastDiagonalElement) {
    // Only unit weights are used, as the one-sided mode refuses other per-date weights.
    for (const double lambda : {6.25, 1600.0}) {
        const std::size_t n = 60;
        const std::vector<double> y = reference::wavy_series(n, 5);
        std::vector<double> trend(n), variance(n), one_sided(n);
        ASSERT_EQ(trendsplit_smoother(y.data(), nullptr, n, lambda, TRENDSPLIT_ONE_SIDED, trend.data(),
                                      variance.data(), nullptr, nullptr, 0, nullptr),
                  TRENDSPLIT_OK);
        ASSERT_EQ(trendsplit_one_sided(y.data(), n, lambda, one_sided.data(), 1), TRENDSPLIT_OK);
        EXPECT_TRUE(reference::same_bits(trend, one_sided));
        for (std::size_t t = 0; t < n; ++t) {
            // Prefixes shorter than TRENDSPLIT_MIN_COUNT have no variance, so those dates must be
            // NaN.
            if (t + 1 < TRENDSPLIT_MIN_COUNT) {
                EXPECT_TRUE(std::isnan(variance[t]));
                continue;
            }
            long double log_det = 0;
            // The variance at date t is the last diagonal element of the inverse of the matrix for
            // the t + 1 dates seen so far.
            const Matrix inv = inverse(weighted_matrix(std::vector<double>(t + 1, 1.0), lambda), &log_det);
            EXPECT_LE(std::fabs(variance[t] - inv[t][t]), 8e-16L * (1 + 16 * lambda) * inv[t][t]) << "prefix " << t;
        }
    }
}

TEST(Smoother, BandsAreTheTrendPlusMinusTheNormalQuantileTimesSigma) {
    // Quantiles of the standard normal distribution (scipy.stats.norm.isf).
    const double levels[][2] = {{0.5, 0.6744897501960817}, {0.9, 1.6448536269514729}, {0.95, 1.959963984540054},
                                {0.99, 2.5758293035489004}, {0.999999, 4.8916384756929325}};
    for (const auto& level : levels) {
        // The quantile takes an upper tail probability: level 0.9 leaves 0.05 in each tail, so p =
        // 0.5 - 0.45 = 0.05 and z is about 1.6449.
        const double z = trendsplit_internal::normal_tail_quantile(0.5 - 0.5 * level[0]);
        EXPECT_NEAR(z, level[1], 4e-15 * level[1]) << level[0];
    }
    const std::vector<double> y = reference::gdp_series();
    const auto n = static_cast<std::uint32_t>(y.size());
    std::vector<double> trend(n), variance(n), measures(TRENDSPLIT_MEASURES), lower(n), upper(n);
    for (const std::uint32_t options : {0u, std::uint32_t{TRENDSPLIT_ONE_SIDED}}) {
        ASSERT_EQ(trendsplit_smoother(y.data(), nullptr, n, 1600.0, options, trend.data(), variance.data(),
                                      measures.data(), nullptr, 0, nullptr),
                  TRENDSPLIT_OK);
        ASSERT_EQ(trendsplit_bands(y.data(), nullptr, n, 1600.0, options, 0.9, lower.data(), upper.data(), nullptr, 0,
                                   nullptr),
                  TRENDSPLIT_OK);
        for (std::uint32_t i = 0; i < n; ++i) {
            if (std::isnan(variance[i])) {
                EXPECT_TRUE(std::isnan(lower[i]) && std::isnan(upper[i]));
                continue;
            }
            // The half width is the 90% quantile times the square root of the scale times the
            // date's variance.
            const double half = 1.6448536269514729 * std::sqrt(measures[TRENDSPLIT_MEASURE_SCALE] * variance[i]);
            EXPECT_NEAR(lower[i], trend[i] - half, 1e-12 * trend[i]);
            EXPECT_NEAR(upper[i], trend[i] + half, 1e-12 * trend[i]);
        }
    }
    // The band is widest at the ends, where the trend has data on one side.
    ASSERT_EQ(trendsplit_bands(y.data(), nullptr, n, 1600.0, 0, 0.9, lower.data(), upper.data(), nullptr, 0, nullptr),
              TRENDSPLIT_OK);
    // At the last date the trend has data on one side only, so its band must be more than one and
    // a half times as wide as the band at mid-sample.
    EXPECT_GT(upper[n - 1] - lower[n - 1], 1.5 * (upper[n / 2] - lower[n / 2]));
}

TEST(Smoother, PortableFunctionsAgainstTheCLibrary) {
    std::mt19937_64 random(11);
    for (int k = 0; k < 20000; ++k) {
        // The top 53 random bits times 2^-53 give a fraction in [0, 1), so x has a random 53-bit
        // mantissa in [1, 2) and an exponent from -1000 to 999.
        const double x = std::ldexp(1.0 + (random() >> 11) * 0x1p-53, static_cast<int>(random() % 2000) - 1000);
        const long double want = std::log(static_cast<long double>(x));
        // The bound is relative to the larger of 1 and |ln x|, so near x = 1, where ln x is near
        // 0, it becomes an absolute 3e-16.
        EXPECT_LE(std::fabs(trendsplit_internal::portable_log(x) - want), 3e-16L * std::max(1.0L, std::fabs(want)))
            << x;
        // u is spread over [-50, 50), where 2^u neither overflows nor underflows.
        const double u = (random() >> 11) * 0x1p-53 * 100.0 - 50.0;
        const long double power = std::exp2(static_cast<long double>(u));
        EXPECT_LE(std::fabs(trendsplit_internal::portable_exp2(u) - power), 4e-16L * power) << u;
        // e^x over the whole range of a double, within 3e-16 of e^x.
        const double v = (random() >> 11) * 0x1p-53 * 1400.0 - 700.0;
        const long double exponential = std::exp(static_cast<long double>(v));
        EXPECT_LE(std::fabs(trendsplit_internal::portable_exp(v) - exponential), 3e-16L * exponential) << v;
    }
    EXPECT_EQ(trendsplit_internal::portable_exp(0.0), 1.0);
    // Past the range of a double the exponential gives HUGE_VAL or 0, and NaN passes through.
    EXPECT_EQ(trendsplit_internal::portable_exp(800.0), HUGE_VAL);
    EXPECT_EQ(trendsplit_internal::portable_exp(-800.0), 0.0);
    EXPECT_TRUE(std::isnan(trendsplit_internal::portable_exp(std::nan(""))));
}

// The chosen weight is the criterion's minimum: no weight of a fine grid
// around it does better than its golden-section precision allows, and the
// call with it is the call with that weight.
TEST(Smoother, ChosenWeightMinimisesItsCriterion) {
    for (const int criterion : {TRENDSPLIT_GCV, TRENDSPLIT_REML}) {
        for (const bool gdp : {true, false}) {
            SCOPED_TRACE(criterion == TRENDSPLIT_GCV ? (gdp ? "gcv, gdp" : "gcv, random walk")
                                                     : (gdp ? "reml, gdp" : "reml, random walk"));
            // The random walk adds noise of alternating sign, so neighbouring dates disagree and
            // the criterion has an interior minimum to find.
            std::vector<double> y = gdp ? reference::gdp_series() : std::vector<double>(300);
            std::mt19937 random(3);
            std::normal_distribution<double> normal;
            for (std::size_t i = 0; !gdp && i < y.size(); ++i) {
                y[i] = (i > 0 ? y[i - 1] : 0.0) + normal(random) + 3.0 * normal(random) * (i % 2 == 0 ? 1 : -1);
            }
            const auto n = static_cast<std::uint32_t>(y.size());
            double lambda = 0.0;
            std::vector<double> measures(TRENDSPLIT_MEASURES), again(TRENDSPLIT_MEASURES);
            // measures are written for the chosen weight; the 0 in lambda is only a starting value
            // that the call replaces.
            ASSERT_EQ(trendsplit_choose_lambda(y.data(), nullptr, n, 0, criterion, &lambda, measures.data(), nullptr,
                                               0, nullptr),
                      TRENDSPLIT_OK);
            const int index = criterion == TRENDSPLIT_GCV ? TRENDSPLIT_MEASURE_GCV : TRENDSPLIT_MEASURE_REML;
            ASSERT_EQ(trendsplit_smoother(y.data(), nullptr, n, lambda, 0, nullptr, nullptr, again.data(), nullptr, 0,
                                          nullptr),
                      TRENDSPLIT_OK);
            // A later smoother call at the chosen weight must give the very same measures, so the
            // search reports its final fit and not an intermediate one.
            EXPECT_EQ(measures, again);
            double best = std::numeric_limits<double>::infinity();
            // log2 of the weight steps by 0.01 from -4 to 44; weights the smoother refuses are
            // left out of the best.
            for (double u = -4.0; u <= 44.0; u += 0.01) {
                if (trendsplit_smoother(y.data(), nullptr, n, std::exp2(u), 0, nullptr, nullptr, again.data(), nullptr,
                                        0, nullptr) == TRENDSPLIT_OK) {
                    best = std::min(best, again[index]);
                }
            }
            // Within 1e-4 of the grid's best in relative terms (GCV), or 1e-3 in
            // absolute terms of -2 ln L (REML).
            if (criterion == TRENDSPLIT_GCV) {
                // GCV is positive, so a relative margin fits; REML can be near zero or negative,
                // so its margin is absolute.
                EXPECT_LE(measures[index], best * (1 + 1e-4));
            } else {
                EXPECT_LE(measures[index], best + 1e-3);
            }
        }
    }
}

// Where the criterion is the same at every weight, the smallest weight of
// the search is kept: a straight line is fitted exactly by every weight (no
// residual: GCV 0, REML -infinity at each), whatever the rounding of each
// fit, through gaps and per-date weights too.
TEST(Smoother, EqualCriteriaKeepTheSmallerWeight) {
    const double nan = kNan;
    const std::vector<double> ones(12, 1.0);
    std::vector<double> weighted(12, 2.0);
    // The 99 at date 4 has weight 0 here, so it is ignored and the series still lies on a line.
    weighted[4] = 0.0;  // a date of weight 0 is no observation
    // The smallest weight in units of the heaviest per-date weight.
    const struct {
        const char* name;
        std::vector<double> y;
        const double* weights;
        std::uint32_t options;
        double lambda;
    } lines[] = {
        {"rising", {3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25}, nullptr, 0, 0.0625},
        {"falling", {100, 99.5, 99, 98.5, 98, 97.5, 97, 96.5, 96, 95.5, 95, 94.5}, nullptr, 0, 0.0625},
        {"constant", std::vector<double>(12, 7.0), nullptr, 0, 0.0625},
        {"zero", std::vector<double>(12, 0.0), nullptr, 0, 0.0625},
        {"through a gap", {1, 2, 3, nan, nan, 6, 7, 8, 9, 10, 11, 12}, nullptr, TRENDSPLIT_GAPS, 0.0625},
        {"per-date weights of 2", {1, 2, 3, 4, 99, 6, 7, 8, 9, 10, 11, 12}, weighted.data(), 0, 0.125},
        {"per-date weights of 1", {3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25}, ones.data(), 0, 0.0625},
    };
    for (const auto& line : lines) {
        for (const int criterion : {TRENDSPLIT_GCV, TRENDSPLIT_REML}) {
            SCOPED_TRACE(std::string(line.name) + (criterion == TRENDSPLIT_GCV ? ", gcv" : ", reml"));
            double lambda = 0.0;
            ASSERT_EQ(trendsplit_choose_lambda(line.y.data(), line.weights, 12, line.options, criterion, &lambda,
                                               nullptr, nullptr, 0, nullptr),
                      TRENDSPLIT_OK);
            EXPECT_EQ(lambda, line.lambda);
        }
    }
    // Off the line by one unit in the last place: the search decides.
    std::vector<double> bent = lines[0].y;
    // Moving one value one unit in the last place toward 100 gives a nonzero residual, so the
    // criterion differs between weights and the smallest weight need not win.
    bent[6] = std::nextafter(bent[6], 100.0);
    double lambda = 0.0;
    ASSERT_EQ(trendsplit_choose_lambda(bent.data(), nullptr, 12, 0, TRENDSPLIT_GCV, &lambda, nullptr, nullptr, 0,
                                       nullptr),
              TRENDSPLIT_OK);
    EXPECT_NE(lambda, 0.0625);
}

// A workspace lent to the search, of the search's size or the smoother's
// alone, gives the bits of none; nothing past its size is touched.
TEST(Smoother, SearchWithAWorkspaceIsTheSearchWithout) {
    const std::vector<double> y = reference::wavy_series(150, 9);
    std::vector<double> weights(150, 1.0);
    weights[40] = 0.0;
    // One date of weight 0 and one heavier date make the weighted path differ from the unweighted
    // one.
    weights[41] = 2.5;
    const auto n = static_cast<std::uint32_t>(y.size());
    const std::uint64_t whole = trendsplit_choose_lambda_workspace_size(n);
    // For n = 150 the search's workspace is 7 times 150 = 1050 doubles.
    EXPECT_EQ(whole, 7u * n);
    for (const int criterion : {TRENDSPLIT_GCV, TRENDSPLIT_REML}) {
        for (const double* w : {static_cast<const double*>(nullptr), static_cast<const double*>(weights.data())}) {
            double alone = 0.0;
            ASSERT_EQ(trendsplit_choose_lambda(y.data(), w, n, 0, criterion, &alone, nullptr, nullptr, 0, nullptr),
                      TRENDSPLIT_OK);
            for (const std::uint64_t size : {whole, trendsplit_smoother_workspace_size(n)}) {
                // Eight NaN doubles past the stated size act as a guard; any write beyond the
                // workspace would replace one.
                std::vector<double> workspace(size + 8, kNan);
                double lambda = 0.0;
                ASSERT_EQ(trendsplit_choose_lambda(y.data(), w, n, 0, criterion, &lambda, nullptr, workspace.data(),
                                                   size, nullptr),
                          TRENDSPLIT_OK);
                EXPECT_EQ(lambda, alone) << size;
                for (std::size_t k = size; k < workspace.size(); ++k) {
                    EXPECT_TRUE(std::isnan(workspace[k])) << k;
                }
            }
        }
    }
    // A length of 5 is below the minimum, so no workspace is asked for.
    EXPECT_EQ(trendsplit_choose_lambda_workspace_size(5), 0u);
}

// The search follows a minimum past the grid's ends, says when it stops at
// its own limit, and moves with the scale of the per-date weights.
TEST(Smoother, SearchFollowsTheMinimumAndTheWeightsScale) {
    std::vector<double> quadratic(30), walk = reference::wavy_series(120, 5);
    for (std::size_t t = 0; t < quadratic.size(); ++t) {
        // The square is taken in std::size_t, exact for t below 30, before becoming a double.
        quadratic[t] = static_cast<double>(t * t);
    }
    // The quadratic's GCV has its minimum below the grid's first weight,
    // 2^-4: no weight of a fine scan from 2^-24 does better.
    double lambda = 0.0;
    std::vector<double> measures(TRENDSPLIT_MEASURES), scan(TRENDSPLIT_MEASURES);
    ASSERT_EQ(trendsplit_choose_lambda(quadratic.data(), nullptr, 30, 0, TRENDSPLIT_GCV, &lambda, measures.data(),
                                       nullptr, 0, nullptr),
              TRENDSPLIT_OK);
    EXPECT_LT(lambda, 0.0625);
    double best = std::numeric_limits<double>::infinity();
    // The scan reaches down to 2^-24, far below the grid's first weight, to confirm the search
    // went past the grid's lower end.
    for (double u = -24.0; u <= 48.0; u += 0.01) {
        ASSERT_EQ(trendsplit_smoother(quadratic.data(), nullptr, 30, std::exp2(u), 0, nullptr, nullptr, scan.data(),
                                      nullptr, 0, nullptr),
                  TRENDSPLIT_OK);
        best = std::min(best, scan[TRENDSPLIT_MEASURE_GCV]);
    }
    EXPECT_LE(measures[TRENDSPLIT_MEASURE_GCV], best * (1 + 1e-4));
    // Its REML still falls at 2^-24: the weight there, said.
    ASSERT_EQ(trendsplit_choose_lambda(quadratic.data(), nullptr, 30, 0, TRENDSPLIT_REML, &lambda, measures.data(),
                                       nullptr, 0, nullptr),
              TRENDSPLIT_AT_SEARCH_LIMIT);
    // The REML of the quadratic still falls at 2^-24, so the search returns exactly that weight
    // with TRENDSPLIT_AT_SEARCH_LIMIT.
    EXPECT_EQ(lambda, std::ldexp(1.0, -24));
    // Per-date weights all c: c times the weight of none, exactly for c a
    // power of two; weights too heavy for any weight up to the limit get
    // the limit, said.
    for (const int criterion : {TRENDSPLIT_GCV, TRENDSPLIT_REML}) {
        double plain = 0.0;
        ASSERT_EQ(trendsplit_choose_lambda(walk.data(), nullptr, 120, 0, criterion, &plain, nullptr, nullptr, 0,
                                           nullptr),
                  TRENDSPLIT_OK);
        for (const int exponent : {-20, -1, 3, 20}) {
            SCOPED_TRACE(exponent);
            // With every per-date weight c, W + lambda D'D equals c times (I + (lambda/c) D'D), so
            // the chosen weight is expected to be c times the unweighted choice; for c a power of
            // two, ldexp gives that product exactly.
            const std::vector<double> weights(120, std::ldexp(1.0, exponent));
            ASSERT_EQ(trendsplit_choose_lambda(walk.data(), weights.data(), 120, 0, criterion, &lambda, nullptr,
                                               nullptr, 0, nullptr),
                      TRENDSPLIT_OK);
            EXPECT_EQ(lambda, std::ldexp(plain, exponent));
        }
        // Weights of 1e300 push the chosen weight past any value up to the limit, so the limit
        // itself comes back with TRENDSPLIT_AT_SEARCH_LIMIT.
        const std::vector<double> heavy(120, 1e300);
        ASSERT_EQ(trendsplit_choose_lambda(walk.data(), heavy.data(), 120, 0, criterion, &lambda, measures.data(),
                                           nullptr, 0, nullptr),
                  TRENDSPLIT_AT_SEARCH_LIMIT);
        EXPECT_EQ(lambda, TRENDSPLIT_MAX_WEIGHT);
        // The measures are still filled on that status: 120 dates observed.
        EXPECT_EQ(measures[TRENDSPLIT_MEASURE_OBSERVED], 120.0);
    }
    char words[256];
    // The weight 1e15 is written out in full digits, not in exponent form.
    trendsplit_describe(TRENDSPLIT_AT_SEARCH_LIMIT, "y", nullptr, 1e15, words, sizeof words);
    EXPECT_STREQ(words, "y: the weight the data choose, 1000000000000000, is at the search's limit: the criterion "
                        "still falls there, and a weight beyond it may fit better");
}

// Bands scale with the series: y times 2^530, whose sums of squares
// overflow double precision, has the bands of y times 2^530, bit for bit,
// for one series and a table, two-sided and one-sided.
TEST(Smoother, BandsOfALargeSeriesAreItsScaledBands) {
    const std::vector<double> y = reference::wavy_series(60, 7);
    std::vector<double> large(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
        // 2^530 times values near 100 is about 3.5e161, whose square exceeds the largest double,
        // so a plain sum of squares would overflow; multiplying by a power of two is exact, so
        // exact scaled bands are the expectation.
        large[i] = std::ldexp(y[i], 530);
    }
    const auto n = static_cast<std::uint32_t>(y.size());
    for (const std::uint32_t options : {0u, std::uint32_t{TRENDSPLIT_ONE_SIDED}}) {
        SCOPED_TRACE(options);
        std::vector<double> lower(n), upper(n), big_lower(n), big_upper(n), table_lower(n), table_upper(n);
        ASSERT_EQ(trendsplit_bands(y.data(), nullptr, n, 1600.0, options, 0.9, lower.data(), upper.data(), nullptr, 0,
                                   nullptr),
                  TRENDSPLIT_OK);
        ASSERT_EQ(trendsplit_bands(large.data(), nullptr, n, 1600.0, options, 0.9, big_lower.data(), big_upper.data(),
                                   nullptr, 0, nullptr),
                  TRENDSPLIT_OK);
        // A table of one column runs through the split entry point and must give the same bands as
        // the single-series call.
        std::uint32_t first = 0, end = 0, failed[2];
        ASSERT_EQ(trendsplit_split_bands(large.data(), n, 1, 1600.0, options, 0.9, table_lower.data(),
                                         table_upper.data(), &first, &end, failed, nullptr, 0),
                  TRENDSPLIT_OK);
        // In the one-sided mode the first five dates have no band, so comparison starts at 5.
        for (std::uint32_t i = options != 0 ? 5 : 0; i < n; ++i) {
            ASSERT_TRUE(std::isfinite(big_lower[i]) && std::isfinite(big_upper[i])) << i;
            EXPECT_EQ(big_lower[i], std::ldexp(lower[i], 530)) << i;
            EXPECT_EQ(big_upper[i], std::ldexp(upper[i], 530)) << i;
            EXPECT_EQ(table_lower[i], big_lower[i]) << i;
            EXPECT_EQ(table_upper[i], big_upper[i]) << i;
        }
    }
}

TEST(Smoother, RefusalsLeaveTheOutputsUntouched) {
    std::vector<double> y = reference::wavy_series(20, 1);
    std::vector<double> gap = y;
    gap[7] = kNan;
    // One negative per-date weight, and one weight of 2 among ones, give the two per-date-weight
    // refusals.
    std::vector<double> negative(20, 1.0), heavier(20, 1.0);
    negative[3] = -1.0;
    heavier[5] = 2.0;
    struct Refusal {
        const char* name;
        const double* series;
        const double* weights;
        std::uint32_t count, options;
        double lambda;
        std::int32_t status;
        std::uint32_t failed;
    } refusals[] = {
        {"short", y.data(), nullptr, 5, 0, 1.0, TRENDSPLIT_TOO_SHORT, 5},
        {"null", nullptr, nullptr, 20, 0, 1.0, TRENDSPLIT_BAD_ARGUMENT, 0},
        {"unknown option", y.data(), nullptr, 20, 8, 1.0, TRENDSPLIT_BAD_ARGUMENT, 0},
        {"negative weight", y.data(), nullptr, 20, 0, -1.0, TRENDSPLIT_BAD_ARGUMENT, 0},
        {"weight past the limit", y.data(), nullptr, 20, 0, 2e15, TRENDSPLIT_BAD_ARGUMENT, 0},
        {"NaN without gaps", gap.data(), nullptr, 20, 0, 1.0, TRENDSPLIT_NOT_FINITE, 7},
        {"gap, one-sided", gap.data(), nullptr, 20, TRENDSPLIT_GAPS | TRENDSPLIT_ONE_SIDED, 1.0,
         TRENDSPLIT_GAPS_ONE_SIDED, 7},
        {"gap, no penalty", gap.data(), nullptr, 20, TRENDSPLIT_GAPS, 0.0, TRENDSPLIT_UNDETERMINED, 7},
        {"negative date weight", y.data(), negative.data(), 20, 0, 1.0, TRENDSPLIT_BAD_ARGUMENT, 3},
        {"date weights, one-sided", y.data(), heavier.data(), 20, TRENDSPLIT_ONE_SIDED, 1.0, TRENDSPLIT_BAD_ARGUMENT,
         5},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        // Filling every output with 7 shows whether a refusal writes anything.
        std::vector<double> trend(20, 7.0), variance(20, 7.0), measures(TRENDSPLIT_MEASURES, 7.0);
        // The 99 in failed must be overwritten on each refusal, even where the index reported is
        // 0.
        std::uint32_t failed = 99;
        EXPECT_EQ(trendsplit_smoother(r.series, r.weights, r.count, r.lambda, r.options, trend.data(), variance.data(),
                                      measures.data(), nullptr, 0, &failed),
                  r.status);
        EXPECT_EQ(failed, r.failed);
        for (const std::vector<double>* output : {&trend, &variance, &measures}) {
            for (const double value : *output) {
                EXPECT_EQ(value, 7.0);
            }
        }
        std::vector<double> lower(20, 7.0), upper(20, 7.0);
        // The band entry point must refuse the same inputs with the same status.
        EXPECT_EQ(trendsplit_bands(r.series, r.weights, r.count, r.lambda, r.options, 0.9, lower.data(), upper.data(),
                                   nullptr, 0, nullptr),
                  r.status);
    }
    std::vector<double> lower(20), upper(20);
    // The level's range, at its edges, for one series and for a table.
    const struct {
        double level;
        std::int32_t status;
    } levels[] = {{0.0, TRENDSPLIT_BAD_LEVEL},        {-0.5, TRENDSPLIT_BAD_LEVEL},
                  {1.0, TRENDSPLIT_BAD_LEVEL},        {kNan, TRENDSPLIT_BAD_LEVEL},
                  {0.9999999, TRENDSPLIT_BAD_LEVEL},  {std::nextafter(0.999999, 1.0), TRENDSPLIT_BAD_LEVEL},
                  {0.999999, TRENDSPLIT_OK},          {1e-300, TRENDSPLIT_OK}};
    for (const auto& c : levels) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(trendsplit_bands(y.data(), nullptr, 20, 1.0, 0, c.level, lower.data(), upper.data(), nullptr, 0,
                                   nullptr),
                  c.status);
        std::uint32_t first = 0, end = 0, failed[2];
        EXPECT_EQ(trendsplit_split_bands(y.data(), 20, 1, 1.0, 0, c.level, lower.data(), upper.data(), &first, &end,
                                         failed, nullptr, 0),
                  c.status);
    }
    char words[128];
    trendsplit_describe(TRENDSPLIT_BAD_LEVEL, "level", nullptr, 1.0, words, sizeof words);
    // The value 1.0 is written as "1".
    EXPECT_STREQ(words, "level must be above 0 and at most 0.999999; got 1");
    double lambda = 0.0;
    // A criterion of 3 is refused as a bad argument.
    EXPECT_EQ(trendsplit_choose_lambda(y.data(), nullptr, 20, 0, 3, &lambda, nullptr, nullptr, 0, nullptr),
              TRENDSPLIT_BAD_ARGUMENT);
    EXPECT_EQ(trendsplit_choose_lambda(gap.data(), nullptr, 20, 0, TRENDSPLIT_GCV, &lambda, nullptr, nullptr, 0,
                                       nullptr),
              TRENDSPLIT_NOT_FINITE);
    // After a refusal lambda still holds the 0 it was given.
    EXPECT_EQ(lambda, 0.0);
}

}  // namespace

namespace {

// The trend (or, for the bands, either edge) may be written over the series,
// as trendsplit() allows: the same bits and measures as apart.
TEST(Smoother, InPlaceIsApart) {
    for (const std::uint32_t options : {0u, std::uint32_t{TRENDSPLIT_GAPS}, std::uint32_t{TRENDSPLIT_ONE_SIDED}}) {
        SCOPED_TRACE(options);
        std::vector<double> y = reference::wavy_series(50, 9);
        // In the gaps run one date is NaN, so the in-place call must also work when the series it
        // writes over has a gap.
        if (options == TRENDSPLIT_GAPS) {
            y[20] = kNan;
        }
        std::vector<double> trend(50), variance(50), measures(TRENDSPLIT_MEASURES);
        ASSERT_EQ(trendsplit_smoother(y.data(), nullptr, 50, 100.0, options, trend.data(), variance.data(),
                                      measures.data(), nullptr, 0, nullptr),
                  TRENDSPLIT_OK);
        std::vector<double> in_place = y, variance2(50), measures2(TRENDSPLIT_MEASURES);
        ASSERT_EQ(trendsplit_smoother(in_place.data(), nullptr, 50, 100.0, options, in_place.data(), variance2.data(),
                                      measures2.data(), nullptr, 0, nullptr),
                  TRENDSPLIT_OK);
        // Writing the trend over the series must give the same bits, variances and measures as
        // writing it apart.
        EXPECT_TRUE(reference::same_bits(in_place, trend));
        EXPECT_TRUE(reference::same_bits(variance2, variance));
        EXPECT_TRUE(reference::same_bits(measures2, measures));
        std::vector<double> lower(50), upper(50);
        ASSERT_EQ(trendsplit_bands(y.data(), nullptr, 50, 100.0, options, 0.9, lower.data(), upper.data(), nullptr, 0,
                                   nullptr),
                  TRENDSPLIT_OK);
        for (const bool over_lower : {true, false}) {
            std::vector<double> edge = y, other(50);
            // Either edge of the band may share the series' storage; each case is checked against
            // the bands computed apart.
            ASSERT_EQ(trendsplit_bands(edge.data(), nullptr, 50, 100.0, options, 0.9,
                                       over_lower ? edge.data() : other.data(), over_lower ? other.data() : edge.data(),
                                       nullptr, 0, nullptr),
                      TRENDSPLIT_OK);
            EXPECT_TRUE(reference::same_bits(over_lower ? edge : other, lower)) << over_lower;
            EXPECT_TRUE(reference::same_bits(over_lower ? other : edge, upper)) << over_lower;
        }
    }
}

}  // namespace
