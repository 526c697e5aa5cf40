/*
 * Computes, in plain binary64 steps, the status and output array the library is expected to leave.
 * Series of five or fewer points give status 1 with the output as it was. Longer series have their
 * five-band matrix filled as a diagonal d and upper bands e and f, reduced by forward elimination
 * into beta, gamma and z, and solved from the last row back; the result is the trend, or the
 * series less the trend. same_result compares such outputs bit for bit, with every NaN equal to
 * every NaN.
 */
#include "strict_reference.hpp"

#include <cstring>

namespace strict {

Result evaluate(const std::vector<double>& series, double lambda, std::int32_t want_trend,
                const std::vector<double>& output_before, bool in_place) {
    const std::size_t n = series.size();
    // Five or fewer points give status 1 with the output untouched; in place, the untouched output
    // is the series itself.
    if (n <= 5) {
        return {1, in_place ? series : output_before};
    }
    std::vector<double> r = series;  // the right-hand side, staged in the output

    // M = I + lambda D'D, upper bands.
    std::vector<double> d(n), e(n), f(n);
    for (std::size_t i = 0; i < n; ++i) {
        const bool first = i == 0, last = i == n - 1;
        const bool second = i == 1, second_last = i == n - 2;
        // Worked: n = 6 and lambda = 1 give the diagonal 2, 6, 7, 7, 6, 2.
        d[i] = first || last ? lambda + 1.0 : second || second_last ? lambda * 5.0 + 1.0 : lambda * 6.0 + 1.0;
        // For the same n = 6 and lambda = 1, the first band is -2, -4, -4, -4, -2, 0.
        e[i] = last ? 0.0 : first || second_last ? lambda * -2.0 : lambda * -4.0;
        // The second band is lambda except in the last two rows, whose entries would fall past the
        // matrix.
        f[i] = i + 2 >= n ? 0.0 : lambda;
    }

    // Forward elimination; values of rows -1 and -2 are zero.
    std::vector<double> beta(n), gamma(n), z(n), alpha(n + 1, 0.0);
    // Rows before row 0 read as zero, so rows 0 and 1 need no case of their own.
    const auto at = [](const std::vector<double>& v, std::size_t i, std::size_t back) {
        return i >= back ? v[i - back] : 0.0;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const double pivot = (d[i] - alpha[i] * at(beta, i, 1)) - at(f, i, 2) * at(gamma, i, 2);
        // Only an exactly zero pivot stops the solve, giving status 3.
        if (pivot == 0.0) {
            return {3, series};
        }
        beta[i] = (e[i] - alpha[i] * at(gamma, i, 1)) / pivot;
        gamma[i] = f[i] / pivot;
        z[i] = ((r[i] - at(z, i, 2) * at(f, i, 2)) - at(z, i, 1) * alpha[i]) / pivot;
        alpha[i + 1] = e[i] - at(f, i, 1) * at(beta, i, 1);
    }

    // Back-substitution, last row first, with x[n] taken as zero.
    std::vector<double> x(n + 1, 0.0);
    x[n - 1] = z[n - 1];
    // Counts i from n - 2 down to 0; the zero at x[n] lets row n - 2 read x[i + 2].
    for (std::size_t i = n - 1; i-- > 0;) {
        x[i] = (z[i] - beta[i] * x[i + 1]) - gamma[i] * x[i + 2];
    }
    x.pop_back();
    if (want_trend != 0) {
        return {0, x};
    }
    std::vector<double> cycle(n);
    for (std::size_t i = 0; i < n; ++i) {
        cycle[i] = series[i] - x[i];
    }
    return {0, cycle};
}

bool same_result(double a, double b) {
    // a != a holds only for NaN, so two NaNs match whatever their payloads; memcmp tells 0.0 from
    // -0.0.
    return (a != a && b != b) || std::memcmp(&a, &b, sizeof a) == 0;
}

bool same_result(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_result(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace strict
