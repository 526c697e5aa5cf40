#include "number_format.hpp"

#include <array>
#include <charconv>

void append_number(std::string& text, double value) {
    std::array<char, 32> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    text.append(digits.data(), result.ptr);
}

std::string format_number(double value) {
    std::string text;
    append_number(text, value);
    return text;
}
