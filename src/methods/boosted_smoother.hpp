// The iterated (boosted) smoother: the smoother applied again to its own
// cycle, c(m) = (I - S) c(m - 1), the trend y - c(m), stopped after a fixed
// number of passes, by an information criterion, or by a unit-root test on
// the cycle.
#ifndef TRENDSPLIT_BOOSTED_SMOOTHER_HPP
#define TRENDSPLIT_BOOSTED_SMOOTHER_HPP

#include <cstdint>

namespace trendsplit_internal {

// How the passes stop (the facts' rule).
enum BoostRule : std::uint32_t { kBoostFixed = 1, kBoostCriterion = 2, kBoostUnitRoot = 3 };

struct BoostSettings {
    BoostRule rule;
    std::uint32_t passes;   // kBoostFixed: m
    std::uint32_t largest;  // the most passes the rules try
    double level;           // kBoostUnitRoot: 0.01, 0.05 or 0.10
};

// The facts a boosted series reports, in this order, then the path: the
// criterion or the test's statistic after each pass 1 .. largest (NaN past
// the last pass made).
enum BoostFact : std::uint32_t {
    kFactPasses = 0,       // m*
    kFactRule = 1,         // a BoostRule
    kFactValue = 2,        // the criterion or the statistic at m* (NaN for a fixed m)
    kFactCritical = 3,     // the test's critical value at m* (NaN otherwise)
    kFactBoundReached = 4, // 1 when the largest m was reached without the rule stopping
    kFactPath = 5
};

// The eigenvalues of D'D for n >= 3 dates, in no particular order: two
// zeros and those of D D', a symmetric Toeplitz band (6, -4, 1), which
// split into its symmetric and antisymmetric halves, each the squared
// second difference's (known in closed form) plus a rank-one term, whose
// eigenvalues are the roots of a secular equation between its poles.
// `scratch` holds 3 n doubles.
void second_difference_eigenvalues(std::uint32_t n, double* eigenvalues, double* scratch) noexcept;

// The augmented Dickey-Fuller statistic of c[0 .. n - 1] with a constant,
// its lags chosen by BIC over 0 .. pmax = floor(12 (n / 100)^(1/4)) on the
// last T = n - pmax - 1 differences; *rows receives T. NaN when the fit is
// collinear. Needs n >= adf_least_count(n).
double adf_statistic(const double* c, std::uint32_t n, double* workspace, std::uint32_t* rows) noexcept;
std::uint32_t adf_largest_lag(std::uint32_t n) noexcept;
std::uint64_t adf_workspace_size(std::uint32_t n) noexcept;

// The 1 %, 5 % or 10 % critical value of the statistic with a constant for
// T observations, by the response surface C(T) = b0 + b1/T + b2/T^2 + b3/T^3
// (MacKinnon, Queen's Economics Department Working Paper 1227, 2010).
double adf_critical_value(std::uint32_t rows, double level) noexcept;

// The iterated split of x[0 .. n - 1] (n >= 6, every value finite) under
// lambda: trend and cycle (n each; either may be NULL), facts
// (kFactPath values, and for a rule settings.largest more: its path), in
// boosted_workspace_size() doubles of workspace. The criterion's
// eigenvalues are kept per thread for the last length asked for. Returns
// TRENDSPLIT_OK, TRENDSPLIT_ZERO_PIVOT or TRENDSPLIT_NO_MEMORY.
std::uint64_t boosted_workspace_size(std::uint32_t n, const BoostSettings& settings) noexcept;
std::int32_t boosted_split(const double* x, std::uint32_t n, double lambda, const BoostSettings& settings,
                           double* trend, double* cycle, double* facts, double* workspace) noexcept;

// A fixed number of passes through missing dates (NaN in x): each pass the
// trend of the last cycle with weight 0 at a missing date
// (trendsplit_weighted()); the cycle is defined at the observed dates
// (NaN at a missing one), and a missing date's trend is the passes' trends
// there added up, so that the trend is defined at every date. In
// boosted_gaps_workspace_size() doubles; the statuses of
// trendsplit_weighted() (its date in *failed).
std::uint64_t boosted_gaps_workspace_size(std::uint32_t n) noexcept;
std::int32_t boosted_through_gaps(const double* x, std::uint32_t n, double lambda, std::uint32_t passes,
                                  double* trend, double* cycle, double* facts, double* workspace,
                                  std::uint32_t* failed) noexcept;

}  // namespace trendsplit_internal

#endif
