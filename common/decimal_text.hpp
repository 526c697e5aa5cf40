// Numbers as decimal text and back: the shortest text that reads back as
// exactly the value, and the correctly rounded value of a text, in the forms
// of std::to_chars and std::from_chars. Shared by the library and the tool
// (common/ holds what both use; it is part of no interface).
//
// Where the standard library has them for doubles, they are used. Where it
// does not (the WebAssembly build's library has them for integers only),
// the same texts come from printf and strtod, which print and read exactly
// in the "C" locale that such a build runs in: the shortest form is the
// fewest significant digits that read back, written fixed or with an
// exponent, whichever is shorter (fixed on a tie). tests/decimal_text_test.cpp
// holds the printf forms to the standard library's, character for character.
#ifndef TRENDSPLIT_DECIMAL_TEXT_HPP
#define TRENDSPLIT_DECIMAL_TEXT_HPP

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

namespace trendsplit_internal {
namespace printf_decimal {

// Powers of ten that binary64 holds exactly.
constexpr double kExactPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of the decimal digits[0 .. count-1] (count at most 19) times
// 10^power, correctly rounded: by one binary64 operation where the digits
// and the power are both exact (below 2^53, and at most 22), which rounds
// once, as strtod does; by strtod otherwise.
inline double decimal_value(const char* digits, int count, int power) {
    std::uint64_t whole = 0;
    for (int k = 0; k < count; ++k) {
        whole = whole * 10 + static_cast<std::uint64_t>(digits[k] - '0');
    }
    if (whole < (std::uint64_t{1} << 53) && power >= -22 && power <= 22) {
        const double exact = static_cast<double>(whole);
        return power >= 0 ? exact * kExactPowers[power] : exact / kExactPowers[-power];
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.*se%d", count, digits, power);
    return std::strtod(text, nullptr);
}

// The `count` correctly rounded significant digits of the finite, positive
// value, and the decimal exponent of the first, as printf writes them.
inline void printed_digits(double value, int count, char* digits, int& exponent) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*e", count - 1, value);
    const char* const e = std::strchr(text, 'e');
    digits[0] = text[0];
    std::memcpy(digits + 1, text + 2, static_cast<std::size_t>(count - 1));
    exponent = std::atoi(e + 1);
}

// The first `count` of a value's 17 correctly rounded digits `all`, rounded
// again: the value's own `count` correctly rounded digits, unless the digits
// cut off are a 5 and zeros (that 5 may be a rounding itself): false then.
inline bool rounded_digits(const char* all, int count, char* digits, int& exponent) {
    std::memcpy(digits, all, static_cast<std::size_t>(count));
    bool zeros_after = true;
    for (int k = count + 1; k < 17; ++k) {
        zeros_after = zeros_after && all[k] == '0';
    }
    if (all[count] == '5' && zeros_after) {
        return false;
    }
    if (all[count] >= '5') {
        int at = count - 1;
        for (; at >= 0 && digits[at] == '9'; --at) {
            digits[at] = '0';
        }
        if (at < 0) {
            digits[0] = '1';
            ++exponent;
        } else {
            ++digits[at];
        }
    }
    return true;
}

// Whether the digits a unit of the last beside `digits`, on the side of
// the value where `read` (their value) is not, read back as the value;
// they replace `digits` then.
inline bool beside_reads_back(double value, double read, char* digits, int count, int exponent) {
    const bool up = read < value;
    char beside[20];
    std::memcpy(beside, digits, static_cast<std::size_t>(count));
    int at = count - 1;
    for (; at >= 0 && beside[at] == (up ? '9' : '0'); --at) {
        beside[at] = up ? '0' : '9';
    }
    if (at < 0 || (!up && at == 0 && beside[0] == '1')) {
        return false;  // the digit count would change
    }
    beside[at] = static_cast<char>(beside[at] + (up ? 1 : -1));
    if (decimal_value(beside, count, exponent - count + 1) != value) {
        return false;
    }
    std::memcpy(digits, beside, static_cast<std::size_t>(count));
    return true;
}

// The fewest significant digits that read back as the finite, non-zero
// value: `digits` (no sign, no point, no trailing zero) and the decimal
// exponent of the first. Binary64 spacing is finer than 15 digits' and
// coarser than 17's: if any text of 15 digits or fewer reads back, the 15
// correctly rounded digits do, and without their trailing zeros they are
// the shortest; otherwise 16 digits may (the correctly rounded ones, or
// next to a power of two those a unit beside them on the value's side);
// 17 always do. Each length's digits come from the 17 printed once.
inline void shortest_digits(double value, char* digits, int& count, int& exponent) {
    const double magnitude = std::fabs(value);
    char all[20], candidate[20];
    int all_exponent = 0;
    printed_digits(magnitude, 17, all, all_exponent);
    count = 17;
    std::memcpy(candidate, all, sizeof all);
    exponent = all_exponent;
    // Subnormal values are spaced more coarsely: every length is tried.
    const bool subnormal = magnitude < std::numeric_limits<double>::min();
    for (int shorter = subnormal ? 1 : 15; shorter <= 16; ++shorter) {
        int at_exponent = all_exponent;
        if (!rounded_digits(all, shorter, candidate, at_exponent)) {
            printed_digits(magnitude, shorter, candidate, at_exponent);
        }
        const double read = decimal_value(candidate, shorter, at_exponent - shorter + 1);
        if (read == magnitude ||
            ((subnormal || shorter == 16) && beside_reads_back(magnitude, read, candidate, shorter, at_exponent))) {
            count = shorter;
            exponent = at_exponent;
            break;
        }
        std::memcpy(candidate, all, sizeof all);
    }
    while (count > 1 && candidate[count - 1] == '0') {
        --count;
    }
    std::memcpy(digits, candidate, static_cast<std::size_t>(count));
}

// std::to_chars(first, last, value): the shortest text, fixed or with an
// exponent; "inf", "-inf", "nan", "-nan" as the standard library writes them.
inline std::to_chars_result shortest(char* first, char* last, double value) {
    char text[400];
    int length = 0;
    if (std::signbit(value)) {
        text[length++] = '-';
    }
    if (std::isnan(value) || std::isinf(value)) {
        std::memcpy(text + length, std::isnan(value) ? "nan" : "inf", 3);
        length += 3;
    } else if (value == 0.0) {
        text[length++] = '0';
    } else {
        char digits[20];
        int count = 0, exponent = 0;
        shortest_digits(value, digits, count, exponent);
        // Fixed or with an exponent, whichever is shorter: the lengths
        // without the sign.
        const int power = exponent < 0 ? -exponent : exponent;
        const int scientific = count + (count > 1 ? 1 : 0) + 2 + (power >= 100 ? 3 : 2);
        const int fixed = exponent + 1 >= count ? exponent + 1 : exponent >= 0 ? count + 1 : count + 1 - exponent;
        if (fixed <= scientific && exponent + 1 >= count) {
            // A whole number: its exact digits.
            length += std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "%.0f",
                                    std::fabs(value));
        } else if (fixed <= scientific && exponent >= 0) {
            std::memcpy(text + length, digits, static_cast<std::size_t>(exponent + 1));
            text[length + exponent + 1] = '.';
            std::memcpy(text + length + exponent + 2, digits + exponent + 1,
                        static_cast<std::size_t>(count - exponent - 1));
            length += count + 1;
        } else if (fixed <= scientific) {
            text[length++] = '0';
            text[length++] = '.';
            std::memset(text + length, '0', static_cast<std::size_t>(-exponent - 1));
            length += -exponent - 1;
            std::memcpy(text + length, digits, static_cast<std::size_t>(count));
            length += count;
        } else {
            text[length++] = digits[0];
            if (count > 1) {
                text[length++] = '.';
                std::memcpy(text + length, digits + 1, static_cast<std::size_t>(count - 1));
                length += count - 1;
            }
            text[length++] = 'e';
            text[length++] = exponent < 0 ? '-' : '+';
            if (power >= 100) {
                text[length++] = static_cast<char>('0' + power / 100);
            }
            text[length++] = static_cast<char>('0' + power / 10 % 10);
            text[length++] = static_cast<char>('0' + power % 10);
        }
    }
    if (last - first < length) {
        return {last, std::errc::value_too_large};
    }
    std::memcpy(first, text, static_cast<std::size_t>(length));
    return {first + length, std::errc()};
}

// How many characters from `at` on match std::from_chars's general form
// of a finite number: [-]digits[.digits][(e|E)[+|-]digits], a digit at
// least before the exponent; 0 when none do.
inline std::size_t number_length(const char* at, const char* last) {
    const char* p = at;
    const auto digits = [&]() {
        const char* const from = p;
        while (p < last && *p >= '0' && *p <= '9') {
            ++p;
        }
        return p - from;
    };
    if (p < last && *p == '-') {
        ++p;
    }
    auto count = digits();
    if (p < last && *p == '.') {
        ++p;
        count += digits();
    }
    if (count == 0) {
        return 0;
    }
    const char* const mantissa_end = p;
    if (p < last && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < last && (*p == '+' || *p == '-')) {
            ++p;
        }
        if (digits() == 0) {
            p = mantissa_end;
        }
    }
    return static_cast<std::size_t>(p - at);
}

// Whether [at, last) begins with `word`, in any case.
inline bool begins_with(const char* at, const char* last, const char* word) {
    const std::size_t length = std::strlen(word);
    if (static_cast<std::size_t>(last - at) < length) {
        return false;
    }
    for (std::size_t k = 0; k < length; ++k) {
        if ((at[k] | 0x20) != word[k]) {
            return false;
        }
    }
    return true;
}

// std::from_chars(first, last, value) in its general form: a number,
// "inf", "infinity" or "nan" (with a parenthesised tail) in any case, after
// an optional minus. A value beyond binary64's range, or a non-zero one that
// rounds to zero, is result_out_of_range and leaves `value` as it was.
inline std::from_chars_result read(const char* first, const char* last, double& value) {
    const char* p = first;
    const bool negative = p < last && *p == '-';
    p += negative ? 1 : 0;
    if (begins_with(p, last, "inf")) {
        p += begins_with(p, last, "infinity") ? 8 : 3;
        value = negative ? -HUGE_VAL : HUGE_VAL;
        return {p, std::errc()};
    }
    if (begins_with(p, last, "nan")) {
        p += 3;
        if (p < last && *p == '(') {
            const char* q = p + 1;
            while (q < last && (std::isalnum(static_cast<unsigned char>(*q)) != 0 || *q == '_')) {
                ++q;
            }
            if (q < last && *q == ')') {
                p = q + 1;
            }
        }
        value = negative ? -std::nan("") : std::nan("");
        return {p, std::errc()};
    }
    const std::size_t length = number_length(first, last);
    if (length == 0) {
        return {first, std::errc::invalid_argument};
    }
    // Up to 19 significant digits and an exponent that fit the exact
    // single operation are read without strtod.
    char digits[20];
    int count = 0, power = 0;
    bool exact = true, point = false;
    const char* at = first + (negative ? 1 : 0);
    for (; at < first + length && *at != 'e' && *at != 'E'; ++at) {
        if (*at == '.') {
            point = true;
        } else if (count > 0 || *at != '0') {
            exact = exact && count < 19;
            if (exact) {
                digits[count++] = *at;
            }
            power -= point ? 1 : 0;
        } else {
            power -= point ? 1 : 0;
        }
    }
    if (at < first + length) {
        const bool below = *++at == '-';
        at += *at == '-' || *at == '+' ? 1 : 0;
        int written = 0;
        for (; at < first + length; ++at) {
            written = std::min(written * 10 + (*at - '0'), 100000);
        }
        power += below ? -written : written;
        exact = exact && power > -400 && power < 400;
    }
    if (exact && count == 0) {
        value = negative ? -0.0 : 0.0;
        return {first + length, std::errc()};
    }
    if (exact) {
        const double read = decimal_value(digits, count, power);
        if (std::isfinite(read) && read != 0.0) {
            value = negative ? -read : read;
            return {first + length, std::errc()};
        }
    }
    const std::string text(first, length);
    const double read = std::strtod(text.c_str(), nullptr);
    const bool nonzero = text.find_first_of("123456789") < text.find_first_of("eE");
    if (std::isinf(read) || (read == 0.0 && nonzero)) {
        return {first + length, std::errc::result_out_of_range};
    }
    value = read;
    return {first + length, std::errc()};
}

// Text of `digits` significant digits (std::chars_format::general), and of
// a whole number without a point (fixed, no fraction digit): the forms that
// the standard defines as printf's.
inline std::to_chars_result printf_text(char* first, char* last, const char* format, int digits, double value) {
    const int length = std::snprintf(first, static_cast<std::size_t>(last - first), format, digits, value);
    if (length < 0 || length >= last - first) {
        return {last, std::errc::value_too_large};
    }
    return {first + length, std::errc()};
}

}  // namespace printf_decimal

// shortest_text, general_text, whole_text, read_number: std::to_chars and
// std::from_chars in the forms above; shortest_digit_count: the number of
// significant digits of a finite, non-zero value's shortest text.
#if defined(__cpp_lib_to_chars)
inline std::to_chars_result shortest_text(char* first, char* last, double value) {
    return std::to_chars(first, last, value);
}
inline std::to_chars_result general_text(char* first, char* last, double value, int digits) {
    return std::to_chars(first, last, value, std::chars_format::general, digits);
}
inline std::to_chars_result whole_text(char* first, char* last, double value) {
    return std::to_chars(first, last, value, std::chars_format::fixed, 0);
}
inline std::from_chars_result read_number(const char* first, const char* last, double& value) {
    return std::from_chars(first, last, value);
}
inline int shortest_digit_count(double value) {
    char text[32];
    const char* const end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
    int count = 0;
    for (const char* at = text; at < end && *at != 'e'; ++at) {
        count += *at >= '0' && *at <= '9' ? 1 : 0;
    }
    return count;
}
#else
inline std::to_chars_result shortest_text(char* first, char* last, double value) {
    return printf_decimal::shortest(first, last, value);
}
inline std::to_chars_result general_text(char* first, char* last, double value, int digits) {
    return printf_decimal::printf_text(first, last, "%.*g", digits, value);
}
inline std::to_chars_result whole_text(char* first, char* last, double value) {
    return printf_decimal::printf_text(first, last, "%.*f", 0, value);
}
inline std::from_chars_result read_number(const char* first, const char* last, double& value) {
    return printf_decimal::read(first, last, value);
}
inline int shortest_digit_count(double value) {
    char digits[20];
    int count = 0, exponent = 0;
    printf_decimal::shortest_digits(value, digits, count, exponent);
    return count;
}
#endif

}  // namespace trendsplit_internal

#endif
