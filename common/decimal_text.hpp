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

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace trendsplit_internal {
namespace printf_decimal {

// The fewest significant digits that read back as the finite, non-zero
// value: `digits` (no sign, no point, no trailing zero) and the decimal
// exponent of the first. The correctly rounded digits of each length are
// tried; where the value lies next to a power of two, the text that reads
// back may be the one a unit of the last digit beside them, on the value's
// side.
inline void shortest_digits(double value, std::string& digits, int& exponent) {
    char text[40];
    for (int count = 1; count <= 17; ++count) {
        std::snprintf(text, sizeof text, "%.*e", count - 1, std::fabs(value));
        const double read = std::strtod(text, nullptr);
        char* const e = std::strchr(text, 'e');
        exponent = std::atoi(e + 1);
        digits.assign(1, text[0]);
        digits.append(text + 2 > e ? e : text + 2, e);
        if (read != std::fabs(value)) {
            std::string beside = digits;
            int at = count - 1;
            const bool up = read < std::fabs(value);
            for (; at >= 0 && beside[at] == (up ? '9' : '0'); --at) {
                beside[at] = up ? '0' : '9';
            }
            if (at < 0 || (!up && at == 0 && beside[0] == '1')) {
                continue;  // the digit count would change: found at another count
            }
            beside[at] = static_cast<char>(beside[at] + (up ? 1 : -1));
            std::snprintf(text, sizeof text, "%c.%se%d", beside[0], beside.c_str() + 1, exponent);
            if (std::strtod(text, nullptr) != std::fabs(value)) {
                continue;
            }
            digits = beside;
        }
        digits.erase(digits.find_last_not_of('0') + 1);
        return;
    }
}

// std::to_chars(first, last, value): the shortest text, fixed or with an
// exponent; "inf", "-inf", "nan", "-nan" as the standard library writes them.
inline std::to_chars_result shortest(char* first, char* last, double value) {
    std::string text = std::signbit(value) ? "-" : "";
    if (std::isnan(value) || std::isinf(value)) {
        text += std::isnan(value) ? "nan" : "inf";
    } else if (value == 0.0) {
        text += "0";
    } else {
        std::string digits;
        int exponent = 0;
        shortest_digits(value, digits, exponent);
        const int count = static_cast<int>(digits.size());
        std::string fixed;
        if (exponent + 1 >= count) {
            char whole[400];  // a whole number: its exact digits
            std::snprintf(whole, sizeof whole, "%.0f", std::fabs(value));
            fixed = whole;
        } else if (exponent >= 0) {
            fixed = digits.substr(0, exponent + 1) + "." + digits.substr(exponent + 1);
        } else {
            fixed = "0." + std::string(-exponent - 1, '0') + digits;
        }
        char power[16];
        std::snprintf(power, sizeof power, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        const std::string scientific = digits.substr(0, 1) + (count > 1 ? "." + digits.substr(1) : "") + power;
        text += fixed.size() <= scientific.size() ? fixed : scientific;
    }
    if (static_cast<std::size_t>(last - first) < text.size()) {
        return {last, std::errc::value_too_large};
    }
    std::memcpy(first, text.data(), text.size());
    return {first + text.size(), std::errc()};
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
    std::string digits;
    int exponent = 0;
    printf_decimal::shortest_digits(value, digits, exponent);
    return static_cast<int>(digits.size());
}
#endif

}  // namespace trendsplit_internal

#endif
