// Numbers as the tool writes them: the shortest decimal text that reads back
// as exactly the same double.
#ifndef TRENDSPLIT_TOOLS_NUMBER_FORMAT_HPP
#define TRENDSPLIT_TOOLS_NUMBER_FORMAT_HPP

#include <string>

// The shortest decimal text that reads back as exactly `value`.
std::string format_number(double value);

// Appends format_number(value) to `text`, without a temporary string.
void append_number(std::string& text, double value);

#endif
