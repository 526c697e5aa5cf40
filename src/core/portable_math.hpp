// The logarithm, powers of two and the normal quantile from the four
// operations alone: each a fixed sequence of IEEE-754 additions,
// multiplications and divisions (and frexp/ldexp, which are exact), so that
// every platform gives the same bits, which the C library's functions do
// not promise. The smoother's criteria and the search for the weight, whose
// result is a choice among weights, rest on them.
#ifndef TRENDSPLIT_PORTABLE_MATH_HPP
#define TRENDSPLIT_PORTABLE_MATH_HPP

#include <cmath>
#include <cstdint>

namespace trendsplit_internal {

// ln 2 in two parts: the first exact in few bits, so that e * kLn2High is
// exact for any exponent e of a double.
constexpr double kLn2High = 0.693147180369123816490;
constexpr double kLn2Low = 1.90821492927058770002e-10;

// The natural logarithm of a finite x > 0, within about 2 units in the last
// place: x = m * 2^e with m in [sqrt(1/2), sqrt(2)), and
// ln m = 2 atanh(s) = 2 (s + s^3/3 + s^5/5 + ...), s = (m - 1) / (m + 1),
// |s| < 0.172, whose terms past s^23 are below the last place.
inline double portable_log(double x) noexcept {
    int e = 0;
    double m = std::frexp(x, &e);  // m in [1/2, 1)
    if (m < 0.70710678118654752440) {
        m *= 2.0;
        e -= 1;
    }
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double sum = 1.0 / 23.0;
    for (int k = 21; k >= 1; k -= 2) {
        sum = 1.0 / k + s2 * sum;
    }
    return (e * kLn2High + 2.0 * s * sum) + e * kLn2Low;
}

// 2^u for finite u of moderate size: 2^k * e^(f ln 2), k the nearest whole
// number, |f| <= 1/2, the exponential by its series to the 18th power.
inline double portable_exp2(double u) noexcept {
    const double k = std::floor(u + 0.5);
    const double t = (u - k) * 0.69314718055994530942;
    double sum = 1.0;
    for (int j = 18; j >= 1; --j) {
        sum = 1.0 + sum * t / j;
    }
    return std::ldexp(sum, static_cast<int>(k));
}

// A sum in a fixed order that runs four additions at once: term i goes to
// part i mod 4, and the parts are added (0 + 1) + (2 + 3). Every caller
// that adds the same terms by the same indices gets the same bits.
struct FourSums {
    double part[4] = {0.0, 0.0, 0.0, 0.0};
    void add(std::uint32_t i, double term) noexcept { part[i & 3] += term; }
    double total() const noexcept { return (part[0] + part[1]) + (part[2] + part[3]); }
};

// e^x within about 2 units in the last place: x = k ln 2 + r with k the
// nearest whole number to x / ln 2, r reduced by ln 2 in its two parts (so
// that k * kLn2High is exact and the reduction loses nothing over the range
// of a double), |r| <= 0.35, and e^r by its series to the 20th power, whose
// next term is below the last place. NaN stays NaN; past the range of a
// double the result is infinity or 0.
inline double portable_exp(double x) noexcept {
    if (!(x > -746.0)) {
        return x == x ? 0.0 : x;
    }
    if (x > 710.0) {
        return HUGE_VAL;
    }
    const double k = std::floor(x * 1.44269504088896340736 + 0.5);
    const double r = (x - k * kLn2High) - k * kLn2Low;
    double sum = 1.0;
    for (int j = 20; j >= 1; --j) {
        sum = 1.0 + sum * r / j;
    }
    return std::ldexp(sum, static_cast<int>(k));
}

inline double normal_density(double x) noexcept { return portable_exp(-0.5 * x * x) * 0.39894228040143267794; }

// The upper tail of the standard normal distribution at x >= 0, 1 - Phi(x),
// to a few units in the last place of the tail itself: below 2 as
// 1/2 - phi(x) (x + x^3/3 + x^5/(3*5) + ...), whose terms all add and are
// summed until they no longer change the sum; from 2 on as phi(x) over the
// continued fraction x + 1/(x + 2/(x + 3/(x + ...))), 200 levels deep.
inline double normal_tail(double x) noexcept {
    if (x < 2.0) {
        double term = x, sum = x;
        for (int k = 3; k < 200 && sum + term != sum; k += 2) {
            term *= x * x / k;
            sum += term;
        }
        return 0.5 - normal_density(x) * sum;
    }
    double fraction = x;
    for (int k = 200; k >= 1; --k) {
        fraction = x + k / fraction;
    }
    return normal_density(x) / fraction;
}

// The x >= 0 whose upper tail is q, for q in [5e-7, 1/2] (the quantile at
// 1 - q): Newton's method on the convex, falling tail from x = 0, which
// approaches the root from below, a fixed 60 steps (a dozen reach it), so
// that the steps, and the bits, are the same everywhere.
inline double normal_tail_quantile(double q) noexcept {
    double x = 0.0;
    for (int step = 0; step < 60; ++step) {
        const double next = x + (normal_tail(x) - q) / normal_density(x);
        x = next < 0.0 ? 0.0 : next > 8.0 ? 8.0 : next;
    }
    return x;
}

// The series of sin y and cos y at an angle |y| <= pi / 4, to the 19th
// power, whose next term is below the last place: sin y = y (1 - y^2/3! +
// y^4/5! - ...), cos y = 1 - y^2/2! + y^4/4! - ... For a double, or a vector
// of them (each lane the same operations: the same bits), into value (a
// vector crosses no call by value).
template <class T>
inline void sine_series(const T& y, T& value) noexcept {
    const T y2 = y * y;
    T sum = y2 - y2 + 1.0;  // 1 in every lane
    for (int j = 19; j >= 3; j -= 2) {
        sum = 1.0 - sum * y2 / static_cast<double>(j * (j - 1));
    }
    value = y * sum;
}
template <class T>
inline void cosine_series(const T& y, T& value) noexcept {
    const T y2 = y * y;
    T sum = y2 - y2 + 1.0;
    for (int j = 18; j >= 2; j -= 2) {
        sum = 1.0 - sum * y2 / static_cast<double>(j * (j - 1));
    }
    value = sum;
}

// sin(pi k / m) for whole numbers 0 <= k <= m, m > 0, within about 2 units
// in the last place: the angle reduced exactly in whole numbers (sin(pi - x)
// = sin x, so k <= m / 2; past a quarter turn the cosine of the rest), then
// the series at an angle of at most pi / 4.
inline double portable_sin_pi_ratio(std::uint64_t k, std::uint64_t m) noexcept {
    constexpr double kPi = 3.14159265358979323846;
    k = 2 * k > m ? m - k : k;
    const bool past_quarter = 4 * k > m;
    // The angle left: pi k / m, or past a quarter turn pi (m - 2k) / (2m).
    const double y = past_quarter ? kPi * static_cast<double>(m - 2 * k) / static_cast<double>(2 * m)
                                  : kPi * static_cast<double>(k) / static_cast<double>(m);
    double value = 0.0;
    past_quarter ? cosine_series(y, value) : sine_series(y, value);
    return value;
}

// sin(pi x) for finite x, within about 2 units in the last place of the
// result's scale: x reduced exactly (fmod by 2; sin(pi (x - 1)) = -sin(pi x);
// sin(pi (1 - x)) = sin(pi x); each difference exact), then the same series
// as portable_sin_pi_ratio() at an angle of at most pi / 4.
inline double portable_sin_pi(double x) noexcept {
    constexpr double kPi = 3.14159265358979323846;
    double sign = x < 0.0 ? -1.0 : 1.0;
    x = std::fmod(std::fabs(x), 2.0);
    if (x >= 1.0) {
        x -= 1.0;
        sign = -sign;
    }
    if (x > 0.5) {
        x = 1.0 - x;
    }
    const bool past_quarter = x > 0.25;
    const double y = kPi * (past_quarter ? 0.5 - x : x);
    double value = 0.0;
    past_quarter ? cosine_series(y, value) : sine_series(y, value);
    return sign * value;  // sign is 1 or -1: exact
}

}  // namespace trendsplit_internal

#endif
