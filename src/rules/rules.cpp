// The rules that every front end applies besides the weight's
// (smoothing_weight.cpp): what a flag and the gaps option may be, the words
// of every refusal, and the version.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rules/text.hpp"
#include "trendsplit_companion.h"

using trendsplit_internal::NumberText;
using trendsplit_internal::write_text;

namespace {

// Why a NaN or infinity between the first and last value is refused.
const char* const kInsideValues = "inside its values (only leading and trailing missing values are not data)";

// The largest weight, as the header writes it.
const char* const kMaxWeight = TRENDSPLIT_TEXT(TRENDSPLIT_MAX_WEIGHT);

}  // namespace

// Returns the version text built into the library; it is a string literal with static storage, so
// the pointer stays valid and must not be freed.
extern "C" TRENDSPLIT_EXPORT const char* TRENDSPLIT_CALL trendsplit_version(void) noexcept {
    return TRENDSPLIT_VERSION_STRING;
}

// Maps the gaps option to a code: -1 means refused, 0 means refuse, and TRENDSPLIT_GAPS means
// fill.
extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_gaps(const char* text) noexcept {
    if (text == nullptr) {
        return -1;
    }
    // The match is exact and case-sensitive, so "Fill" gives -1, unlike trendsplit_criterion,
    // which ignores case.
    return std::strcmp(text, "refuse") == 0 ? 0 : std::strcmp(text, "fill") == 0 ? TRENDSPLIT_GAPS : -1;
}

// Returns TRENDSPLIT_GCV or TRENDSPLIT_REML for a known name, and 0 for a null or unknown one.
extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_criterion(const char* name) noexcept {
    // The name's letters against each criterion's, in any case.
    const auto names = [name](const char* criterion) {
        std::size_t k = 0;
        // The loop runs to the end of the criterion's letters. A shorter name stops at its own
        // terminator, because '\0' never equals a criterion letter, so nothing past the name's end
        // is read.
        for (; criterion[k] != '\0'; ++k) {
            const char c = name[k];
            // Only A to Z are lowered. The criteria are all lowercase, so "ReML" lowers to "reml"
            // and matches.
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != criterion[k]) {
                return false;
            }
        }
        // The name must end exactly where the criterion does, so "gcv2" is refused.
        return name[k] == '\0';
    };
    return name == nullptr ? 0 : names("gcv") ? TRENDSPLIT_GCV : names("reml") ? TRENDSPLIT_REML : 0;
}

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_flag(double value) noexcept {
    // Only exact 1.0 and 0.0 pass. For example, 0.5 gives -1, and NaN gives -1 because it compares
    // unequal to both. A value of -0.0 equals 0.0 and gives 0.
    return value == 1.0 ? 1 : value == 0.0 ? 0 : -1;
}

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_option(std::uint32_t option,
                                                                           double value) noexcept {
    // Only the one-sided and log options are flags here; any other option code is refused with -1.
    if (option != TRENDSPLIT_ONE_SIDED && option != TRENDSPLIT_LOG) {
        return -1;
    }
    const std::int32_t flag = trendsplit_flag(value);
    // A true flag returns the option's own code, so callers can OR the results together. False
    // gives 0 and a bad flag passes on -1.
    return flag == 1 ? static_cast<std::int32_t>(option) : flag;
}

// Returns the length of the whole message, whatever size is. A caller can pass size 0 to learn the
// length, then call again with length + 1. A message longer than size - 1 is cut short but still
// terminated.
extern "C" TRENDSPLIT_EXPORT std::uint32_t TRENDSPLIT_CALL trendsplit_describe(std::int32_t problem,
                                                                             const char* subject, const char* where,
                                                                             double value, char* text,
                                                                             std::uint32_t size) noexcept {
    // A null subject or place falls back to generic words, so every message still reads as a
    // sentence.
    const char* const who = subject != nullptr ? subject : "the series";
    const char* const at = where != nullptr ? where : "a date";
    // The value is formatted once, even for problems whose message does not show it.
    const NumberText number(value);
    switch (problem) {
        // Success writes the empty string and returns 0.
        case TRENDSPLIT_OK: return write_text(text, size, "%s", "");
        case TRENDSPLIT_TOO_SHORT:
            return write_text(text, size, "%s has %s observations; at least %u are needed", who, number.text,
                              TRENDSPLIT_MIN_COUNT);
        case TRENDSPLIT_NO_MEMORY: return write_text(text, size, "%s: not enough memory for the work arrays", who);
        case TRENDSPLIT_ZERO_PIVOT:
            return write_text(text, size,
                              "the weight %s makes the system singular in double precision (the elimination met a zero "
                              "pivot)",
                              number.text);
        case TRENDSPLIT_BAD_ARGUMENT: return write_text(text, size, "%s: an argument is outside its range", who);
        case TRENDSPLIT_NOT_FINITE:
            // Without a date: the subject is the value's own place, such as a file's cell.
            return where == nullptr
                       ? write_text(text, size, "%s is %s %s", who, number.text, kInsideValues)
                       : write_text(text, size, "%s has %s at %s, %s", who, number.text, at, kInsideValues);
        case TRENDSPLIT_NOT_POSITIVE:
            return write_text(text, size, "%s at %s: %s is not above 0; the logarithm needs values above 0", who, at,
                              number.text);
        case TRENDSPLIT_BAD_WEIGHT: return write_text(text, size, "%s must be a real number", who);
        case TRENDSPLIT_BAD_FLAG: return write_text(text, size, "%s must be true or false (or 1 or 0)", who);
        case TRENDSPLIT_UNDETERMINED:
            return write_text(text, size,
                              "%s is missing at %s, and a weight of 0 leaves its trend there undetermined; give a "
                              "weight above 0",
                              who, at);
        case TRENDSPLIT_GAPS_ONE_SIDED:
            return write_text(text, size, "%s has missing dates; the one-sided trend is not computed through them", who);
        case TRENDSPLIT_BAD_GAPS: return write_text(text, size, "%s must be \"refuse\" or \"fill\"", who);
        case TRENDSPLIT_FILL_HINT: return write_text(text, size, "%s fills them as missing dates", who);
        case TRENDSPLIT_BAD_PERIOD:
            return write_text(
                text, size,
                "%s: each period must be at least 2 observations, the shortest cycle equally spaced data show; got %s",
                who, number.text);
        case TRENDSPLIT_BAD_DATE_WEIGHT:
            return write_text(text, size, "%s must be finite numbers of 0 or more; %s holds %s",
                                                   who, at, number.text);
        // kMaxWeight appears twice: once as the bound that lambda / w must stay under, and once as
        // the divisor that gives the lightest weight allowed. For example, with lambda 1600 that
        // weight is 1600 / kMaxWeight.
        case TRENDSPLIT_LIGHT_DATE_WEIGHT:
            // Every weight w is the plain system with lambda / w.
            return write_text(text, size,
                              "%s: the weight %s at %s is too light: lambda divided by it is above %s, where the trend "
                              "has no digits left; a weight below 1 must be at least lambda / %s",
                              who, number.text, at, kMaxWeight, kMaxWeight);
        case TRENDSPLIT_BAD_LEVEL:
            // The level's upper bound is printed through NumberText, so it shows in the same
            // shortest form as the value beside it.
            return write_text(text, size, "%s must be above 0 and at most %s; got %s", who,
                              NumberText(TRENDSPLIT_MAX_LEVEL).text, number.text);
        case TRENDSPLIT_AT_SEARCH_LIMIT:
            return write_text(text, size,
                              "%s: the weight the data choose, %s, is at the search's limit: the criterion still "
                              "falls there, and a weight beyond it may fit better",
                              who, number.text);
        // A code this switch does not know is echoed as its number rather than refused, so the
        // caller still gets a message.
        default: return write_text(text, size, "unknown status %d", static_cast<int>(problem));
    }
}
