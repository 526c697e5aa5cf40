// The library's words: numbers as they stand in a message, and messages
// written into a caller's buffer. Shared by the weight rules and the words
// of every refusal.
#ifndef TRENDSPLIT_TEXT_HPP
#define TRENDSPLIT_TEXT_HPP

#include <cstdint>

// A macro's value as it is written in the source, as text: the limits of
// the headers (TRENDSPLIT_MAX_WEIGHT is "1e15") as a message shows them.
#define TRENDSPLIT_TEXT(value) TRENDSPLIT_TEXT_OF(value)
#define TRENDSPLIT_TEXT_OF(value) #value

namespace trendsplit_internal {

// A number in the shortest form that reads back to the same double; NaN and
// the infinities as NaN, Inf and -Inf.
struct NumberText {
    char text[32];
    explicit NumberText(double value);
};

// Writes a formatted message into text[0 .. size-1] (always terminated when
// size > 0) and returns the length of the whole message.
std::uint32_t write_text(char* text, std::uint32_t size, const char* format, ...);

}  // namespace trendsplit_internal

#endif
