// The printf forms of the number texts (what a standard library without
// floating-point to_chars/from_chars builds on) against the standard
// library's own, character for character and bit for bit.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "decimal_text.hpp"

namespace {

namespace printf_decimal = trendsplit_internal::printf_decimal;

// The 64 bits are copied into the double with memcpy, so any pattern, including subnormals and
// NaNs, can be built without casting pointers.
double from_bits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Results are compared through their bits, which tells 0.0 from -0.0; the same number is streamed
// into failure messages.
std::uint64_t bits_of(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Without a format, to_chars writes the shortest text that reads back to the same double; the
// string ends where its returned pointer points.
std::string standard_shortest(double value) {
    char text[64];
    return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

// A failing error code is reported but does not stop the test; the text up to the returned end is
// still compared.
std::string printf_shortest(double value) {
    char text[400];
    const auto [end, error] = printf_decimal::shortest(text, text + sizeof text, value);
    EXPECT_EQ(error, std::errc());
    return {text, end};
}

// Values where the shortest form is hard to get right: powers of two (the
// rounding interval is narrower below them), the ends of each range, whole
// numbers on either side of 2^53 and of the fixed/exponent boundary, and
// values drawn from every exponent and from short decimals.
std::vector<double> hard_values() {
    // Besides the familiar cases, this holds the smallest subnormal and smallest normal double,
    // the largest double, and 2^53 + 1, which rounds to a neighbour when parsed.
    std::vector<double> values = {0.0, -0.0, 1.0, 0.1, 0.3, 2.0 / 3.0, 1e22, 1e23, 5e-324, 2.2250738585072014e-308,
                                  std::numeric_limits<double>::max(), 9007199254740993.0, 123456789012345680.0,
                                  1e15 + 0.5, 1e16, 12345678901200.0, 100.5, 1600.0, 0.000123, 1e-5, 1e21, 1e20};
    // For each binary exponent from the smallest subnormal to the largest, this adds the power of
    // two and the doubles just below and just above it. For e = -1074 the value below is 0.0.
    for (int e = -1074; e <= 1023; ++e) {
        values.push_back(std::ldexp(1.0, e));
        values.push_back(std::nextafter(std::ldexp(1.0, e), 0.0));
        values.push_back(std::nextafter(std::ldexp(1.0, e), HUGE_VAL));
    }
    for (int e = -30; e <= 30; ++e) {
        values.push_back(std::pow(10.0, e));
    }
    // A fixed seed makes every run draw the same values, so a failure repeats.
    std::mt19937_64 random(2026);
    for (int k = 0; k < 40000; ++k) {
        // The mask clears the sign bit and keeps the exponent field below all ones, so each draw
        // is finite and non-negative; the test adds the negative later.
        values.push_back(from_bits(random() & 0x7fefffffffffffffull));
        // Up to eight digits scaled down by 10^0 to 10^11, for example 12345 / 10^3 gives 12.345.
        const double decimal = static_cast<double>(random() % 100000000) / std::pow(10.0, static_cast<int>(random() % 12));
        values.push_back(decimal);
        // 15 and 16 significant digits, where the shortest form changes
        // its length, at every scale.
        const std::string digits = std::to_string(100000000000000ull + random() % 900000000000000ull) +
                                   (k % 2 == 0 ? std::to_string(random() % 10) : "");
        // 15 or 16 digits with an exponent from -300 to 299, rounded by strtod to the nearest
        // double.
        values.push_back(std::strtod((digits + "e" + std::to_string(static_cast<int>(random() % 600) - 300)).c_str(),
                                     nullptr));
    }
    return values;
}

TEST(DecimalText, ShortestIsTheStandardLibrarys) {
    for (const double value : hard_values()) {
        // Each value is checked with both signs.
        for (const double signed_value : {value, -value}) {
            ASSERT_EQ(printf_shortest(signed_value), standard_shortest(signed_value))
                << bits_of(signed_value);
            char digits[20];
            int count = 0, exponent = 0;
            // Only finite nonzero values go to shortest_digits, and its digit count must match
            // shortest_digit_count.
            if (signed_value != 0.0 && std::isfinite(signed_value)) {
                printf_decimal::shortest_digits(signed_value, digits, count, exponent);
                ASSERT_EQ(count, trendsplit_internal::shortest_digit_count(signed_value));
            }
        }
    }
    // -std::nan("") carries the sign bit, so the sign of NaN text is checked as well as
    // infinities.
    for (const double special : {HUGE_VAL, -HUGE_VAL, std::nan(""), -std::nan("")}) {
        EXPECT_EQ(printf_shortest(special), standard_shortest(special));
    }
}

TEST(DecimalText, ReadingIsTheStandardLibrarys) {
    // Many of these are texts that from_chars refuses or stops early in, such as a leading '+', a
    // leading space or a dangling exponent.
    std::vector<std::string> texts = {"1600", "-0", "0", "1e5", "1E+5", "1e", "1e+", ".5", "5.", ".", "-", "", "+1",
                                      " 1", "1,5", "0x10", "inf", "-Infinity", "INFx", "nan", "NaN(abc)", "nan(",
                                      "1e400", "-1e400", "1e-400", "0e-400", "4.9e-324", "2.4703282292062328e-324",
                                      "2.4703282292062327e-324", "1.7976931348623158e308", "1.7976931348623159e308",
                                      "9007199254740993", "0.1x", "12abc", "00012.500", "1e-5e3"};
    std::mt19937_64 random(7);
    for (int k = 0; k < 20000; ++k) {
        texts.push_back(standard_shortest(from_bits(random() & 0x7fefffffffffffffull)));
        texts.push_back(std::to_string(random() % 1000000) + "." + std::to_string(random() % 1000000) + "e" +
                        std::to_string(static_cast<int>(random() % 40) - 20));
    }
    for (const std::string& text : texts) {
        // Both start at -7.0, so a read that fails must leave the value untouched exactly as
        // from_chars does.
        double standard = -7.0, ours = -7.0;
        const auto expected = std::from_chars(text.data(), text.data() + text.size(), standard);
        const auto got = printf_decimal::read(text.data(), text.data() + text.size(), ours);
        // The consumed length must match, for example 2 characters for "12abc".
        EXPECT_EQ(got.ptr - text.data(), expected.ptr - text.data()) << text;
        EXPECT_EQ(got.ec, expected.ec) << text;
        // NaN payloads may differ, so any NaN matches any NaN.
        EXPECT_TRUE(bits_of(ours) == bits_of(standard) ||
                    (std::isnan(ours) && std::isnan(standard)))
            << text;
    }
}

TEST(DecimalText, PrecisionFormsAreTheStandardLibrarys) {
    std::mt19937_64 random(11);
    for (int k = 0; k < 20000; ++k) {
        // This mask keeps the sign bit but still never yields infinity or NaN.
        const double value = from_bits(random() & 0xffefffffffffffffull);
        const int digits = 1 + static_cast<int>(random() % 17);
        char ours[400], standard[400];
        const auto a = printf_decimal::printf_text(ours, ours + sizeof ours, "%.*g", digits, value);
        const auto b = std::to_chars(standard, standard + sizeof standard, value, std::chars_format::general, digits);
        ASSERT_EQ(std::string(ours, a.ptr), std::string(standard, b.ptr));
        // Keeping only the whole part below 1e16 in magnitude gives the %.0f comparison values
        // whose fixed text stays short.
        const double whole = std::trunc(std::fmod(value, 1e16));
        const auto c = printf_decimal::printf_text(ours, ours + sizeof ours, "%.*f", 0, whole);
        const auto d = std::to_chars(standard, standard + sizeof standard, whole, std::chars_format::fixed, 0);
        ASSERT_EQ(std::string(ours, c.ptr), std::string(standard, d.ptr));
    }
}

}  // namespace
