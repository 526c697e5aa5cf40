// The rules that every front end applies, in one place: how the weight is
// chosen from what the user gave, what a flag may be, the words of every
// refusal, and the version.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "trendsplit_companion.h"

namespace {

// The weight when the user gives none and the series carries no frequency:
// the usual one for quarterly data.
constexpr double kDefaultWeight = 1600.0;

// Why a NaN or infinity between the first and last value is refused.
const char* const kInsideValues = "inside its values (only leading and trailing missing values are not data)";

// A number in the shortest form that reads back to the same double; NaN and
// the infinities as NaN, Inf and -Inf.
struct NumberText {
    char text[32];
    explicit NumberText(double value) {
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
            *std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed, 0).ptr = '\0';
            return;
        }
        // As %g writes the fewest digits that read back to the value: as
        // many as the shortest form has, or, where %g rounds a tie the
        // other way (2^-24), one more.
        char shortest[32];
        const char* const begin = shortest;
        const char* const end = std::to_chars(shortest, shortest + sizeof shortest, value,
                                              std::chars_format::scientific).ptr;
        int digits = static_cast<int>(
            std::count_if(begin, std::find(begin, end, 'e'), [](char c) { return c >= '0' && c <= '9'; }));
        for (double read = 0.0; digits <= 17; ++digits) {
            char* const stop = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::general, digits).ptr;
            *stop = '\0';
            if (std::from_chars(text, stop, read).ptr == stop && read == value) {
                return;
            }
        }
    }
};

// Writes a formatted message into text[0 .. size-1] (always terminated when
// size > 0) and returns the length of the whole message.
std::uint32_t write(char* text, std::uint32_t size, const char* format, ...) {
    char scratch[1];
    std::va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text != nullptr && size > 0 ? text : scratch,
                                      text != nullptr && size > 0 ? size : sizeof scratch, format, arguments);
    va_end(arguments);
    return length < 0 ? 0 : static_cast<std::uint32_t>(length);
}

// The front end's names of the three ways to give a weight, from a text
// "weight,frequency,cutoff": each at most 39 characters.
struct OptionNames {
    char name[3][40] = {"lambda", "frequency", "cutoff_period"};
    explicit OptionNames(const char* names) {
        for (int k = 0; k < 3 && names != nullptr && *names != '\0'; ++k) {
            const char* comma = std::strchr(names, ',');
            const std::size_t length = comma != nullptr ? static_cast<std::size_t>(comma - names) : std::strlen(names);
            std::snprintf(name[k], sizeof name[k], "%.*s", static_cast<int>(length < 39 ? length : 39), names);
            names = comma != nullptr ? comma + 1 : names + length;
        }
    }
};

// A weight chosen from the series' own frequency that leaves fewer
// significant digits of the trend than this is used, with a warning.
constexpr double kWarnedDigits = 8.0;

// The significant digits of the trend that a weight leaves in binary64: the
// system's condition grows as 1 + 16 lambda.
double digits_left(double lambda) {
    return -std::log10(std::numeric_limits<double>::epsilon() * (1.0 + 16.0 * lambda));
}

// Whether a number of observations per year is one the fourth-power rule
// takes: a whole number from 1 to TRENDSPLIT_MAX_FREQUENCY.
bool whole_frequency(double per_year) {
    return per_year >= 1.0 && per_year <= TRENDSPLIT_MAX_FREQUENCY && per_year == std::floor(per_year);
}

}  // namespace

extern "C" TRENDSPLIT_EXPORT const char* TRENDSPLIT_CALL trendsplit_version(void) noexcept {
    return TRENDSPLIT_VERSION_STRING;
}

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_choose_weight(
    std::uint32_t given, double weight, double per_year, double cutoff_period, double series_per_year,
    const char* names, double* lambda, char* message, std::uint32_t message_size) noexcept {
    const OptionNames option(names);
    const auto refuse = [&](const char* format, auto... values) {
        write(message, message_size, format, values...);
        return static_cast<std::int32_t>(TRENDSPLIT_BAD_WEIGHT);
    };
    if (lambda == nullptr || (given & ~std::uint32_t{7}) != 0) {
        return refuse("the ways the weight was given are not known (%u)", given);
    }
    const char* ways[3];
    int count = 0;
    for (int k = 0; k < 3; ++k) {
        if ((given & (1u << k)) != 0) {
            ways[count++] = option.name[k];
        }
    }
    if (count > 1) {
        return refuse("choose the weight one way: %s, %s or %s, not %s and %s", option.name[0], option.name[1],
                      option.name[2], ways[0], ways[1]);
    }
    double chosen = kDefaultWeight;
    const char* from = option.name[0];
    double given_value = weight;
    if ((given & TRENDSPLIT_BY_FREQUENCY) != 0) {
        if (!whole_frequency(per_year)) {
            return refuse("%s: expected a whole number of observations per year from 1 to %u, got %s",
                          option.name[1], TRENDSPLIT_MAX_FREQUENCY, NumberText(per_year).text);
        }
        chosen = trendsplit_frequency_weight(static_cast<std::uint32_t>(per_year));
        from = option.name[1];
        given_value = per_year;
    } else if ((given & TRENDSPLIT_BY_CUTOFF) != 0) {
        chosen = trendsplit_cutoff_weight(cutoff_period);
        if (std::isnan(chosen)) {
            return refuse("%s: expected a finite period of at least 2 observations, got %s", option.name[2],
                          NumberText(cutoff_period).text);
        }
        from = option.name[2];
        given_value = cutoff_period;
    } else if ((given & TRENDSPLIT_BY_WEIGHT) != 0) {
        chosen = weight;
    } else if (series_per_year > 0.0) {
        // No weight given: the series' own frequency chooses it.
        if (!whole_frequency(series_per_year)) {
            return refuse("the series has %s observations per year, which the fourth-power rule does not take (a "
                          "whole number from 1 to %u); give %s, %s or %s",
                          NumberText(series_per_year).text, TRENDSPLIT_MAX_FREQUENCY, option.name[0],
                          option.name[1], option.name[2]);
        }
        chosen = trendsplit_frequency_weight(static_cast<std::uint32_t>(series_per_year));
    }
    if (const char* problem = trendsplit_weight_problem(chosen)) {
        if (from == option.name[0]) {
            return refuse("%s = %s %s", from, NumberText(chosen).text, problem);
        }
        return refuse("%s = %s gives the weight %s, which %s", from, NumberText(given_value).text,
                      NumberText(chosen).text, problem);
    }
    *lambda = chosen;
    write(message, message_size, "%s", "");
    if (given == 0 && series_per_year > 0.0 && digits_left(chosen) < kWarnedDigits) {
        write(message, message_size,
              "the series has %s observations per year, whose weight %s leaves about %d significant digits of the "
              "trend; give %s (the period, in observations, at which trend and cycle part) for a lighter weight",
              NumberText(series_per_year).text, NumberText(chosen).text, static_cast<int>(digits_left(chosen)),
              option.name[2]);
    }
    return TRENDSPLIT_OK;
}

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_gaps(const char* text) noexcept {
    if (text == nullptr) {
        return -1;
    }
    return std::strcmp(text, "refuse") == 0 ? 0 : std::strcmp(text, "fill") == 0 ? TRENDSPLIT_GAPS : -1;
}

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_flag(double value) noexcept {
    return value == 1.0 ? 1 : value == 0.0 ? 0 : -1;
}

extern "C" TRENDSPLIT_EXPORT std::uint32_t TRENDSPLIT_CALL trendsplit_describe(std::int32_t problem,
                                                                             const char* subject, const char* where,
                                                                             double value, char* text,
                                                                             std::uint32_t size) noexcept {
    const char* const who = subject != nullptr ? subject : "the series";
    const char* const at = where != nullptr ? where : "a date";
    const NumberText number(value);
    switch (problem) {
        case TRENDSPLIT_OK: return write(text, size, "%s", "");
        case TRENDSPLIT_TOO_SHORT:
            return write(text, size, "%s has %s observations; at least %u are needed", who, number.text,
                         TRENDSPLIT_MIN_COUNT);
        case TRENDSPLIT_NO_MEMORY: return write(text, size, "%s: not enough memory for the work arrays", who);
        case TRENDSPLIT_ZERO_PIVOT:
            return write(text, size,
                         "the weight %s makes the system singular in double precision (the elimination met a zero "
                         "pivot)",
                         number.text);
        case TRENDSPLIT_BAD_ARGUMENT: return write(text, size, "%s: an argument is outside its range", who);
        case TRENDSPLIT_NOT_FINITE:
            // Without a date: the subject is the value's own place, such as a file's cell.
            return where == nullptr
                       ? write(text, size, "%s is %s %s", who, number.text, kInsideValues)
                       : write(text, size, "%s has %s at %s, %s", who, number.text, at, kInsideValues);
        case TRENDSPLIT_NOT_POSITIVE:
            return write(text, size, "%s at %s: %s is not above 0; the logarithm needs values above 0", who, at,
                         number.text);
        case TRENDSPLIT_BAD_WEIGHT: return write(text, size, "%s must be a real number", who);
        case TRENDSPLIT_BAD_FLAG: return write(text, size, "%s must be true or false (or 1 or 0)", who);
        case TRENDSPLIT_UNDETERMINED:
            return write(text, size,
                         "%s is missing at %s, and a weight of 0 leaves its trend there undetermined; give a "
                         "weight above 0",
                         who, at);
        case TRENDSPLIT_GAPS_ONE_SIDED:
            return write(text, size, "%s has missing dates; the one-sided trend is not computed through them", who);
        case TRENDSPLIT_BAD_GAPS: return write(text, size, "%s must be \"refuse\" or \"fill\"", who);
        case TRENDSPLIT_FILL_HINT: return write(text, size, "%s fills them as missing dates", who);
        default: return write(text, size, "unknown status %d", static_cast<int>(problem));
    }
}
