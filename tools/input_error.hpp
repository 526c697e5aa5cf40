// Bad input, from the command line or from the data: the message names what
// was wrong and where (the option, or the source, line and column).
#ifndef TRENDSPLIT_TOOLS_INPUT_ERROR_HPP
#define TRENDSPLIT_TOOLS_INPUT_ERROR_HPP

#include <stdexcept>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "trendsplit_companion.h"

class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `text` as it may stand in a message: bytes below 0x20 and 0x7f (a NUL,
// a line break) shown as \xHH, so that no input can cut or garble a message.
inline std::string printable(std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            shown += "\\x";
            shown += digits[byte >> 4];
            shown += digits[byte & 15];
        } else {
            shown += c;
        }
    }
    return shown;
}

// "SOURCE:LINE: ", the start of a message about a place in a file.
inline std::string at_line(const std::string& source, std::size_t line) {
    return source + ":" + std::to_string(line) + ": ";
}

// "column N (NAME)", a column of the file by its 1-based position and name.
inline std::string describe_column(const std::vector<std::string>& header, std::size_t column) {
    return "column " + std::to_string(column + 1) + " (" + printable(header[column]) + ")";
}

// The library's words for a status or problem, about `subject` (and `where`,
// unless it is empty).
inline std::string library_words(std::int32_t status, const std::string& subject, const std::string& where,
                                 double value) {
    char text[1024];
    trendsplit_describe(status, subject.c_str(), where.empty() ? nullptr : where.c_str(), value, text, sizeof text);
    return text;
}

#endif
