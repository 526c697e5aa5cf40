#include "rules/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "decimal_text.hpp"

namespace trendsplit_internal {

NumberText::NumberText(double value) {
    if (std::isnan(value)) {
        std::snprintf(text, sizeof text, "NaN");
        return;
    }
    if (std::isinf(value)) {
        std::snprintf(text, sizeof text, "%sInf", value < 0 ? "-" : "");
        return;
    }
    // Whole numbers as whole numbers (1000000, not 1e+06), as users write them.
    if (value == std::floor(value) && std::fabs(value) < 1e16) {
        *whole_text(text, text + sizeof text - 1, value).ptr = '\0';
        return;
    }
    // As %g writes the fewest digits that read back to the value: as
    // many as the shortest form has, or, where %g rounds a tie the
    // other way (2^-24), one more.
    int digits = shortest_digit_count(value);
    for (double read = 0.0; digits <= 17; ++digits) {
        char* const stop = general_text(text, text + sizeof text - 1, value, digits).ptr;
        *stop = '\0';
        if (read_number(text, stop, read).ptr == stop && read == value) {
            return;
        }
    }
}

std::uint32_t write_text(char* text, std::uint32_t size, const char* format, ...) {
    char scratch[1];
    std::va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text != nullptr && size > 0 ? text : scratch,
                                      text != nullptr && size > 0 ? size : sizeof scratch, format, arguments);
    va_end(arguments);
    return length < 0 ? 0 : static_cast<std::uint32_t>(length);
}

}  // namespace trendsplit_internal
