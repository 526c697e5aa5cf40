// Every rule for the smoothing weight, in one place: how it is chosen from
// what the user gave (the weight itself, a sampling frequency, a cut-off
// period, or the series' own frequency), which weights are refused and why,
// the formulas of the frequency and the cut-off, and the filter's gain.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "rules/text.hpp"
#include "trendsplit_companion.h"

using trendsplit_internal::NumberText;
using trendsplit_internal::write_text;

#define TRENDSPLIT_RANGE "the weight must be a finite number from 0 to " TRENDSPLIT_TEXT(TRENDSPLIT_MAX_WEIGHT)

extern "C" TRENDSPLIT_EXPORT const char* TRENDSPLIT_CALL trendsplit_weight_problem(double lambda) noexcept {
    if (std::isnan(lambda)) {
        return "is not a number; " TRENDSPLIT_RANGE;
    }
    if (lambda < 0.0) {
        return "is negative; " TRENDSPLIT_RANGE;
    }
    if (lambda > TRENDSPLIT_MAX_WEIGHT) {
        return "is above " TRENDSPLIT_TEXT(TRENDSPLIT_MAX_WEIGHT) ": in double precision such a weight swamps the data term, and the trend would lose "
               "every digit";
    }
    return nullptr;
}

extern "C" TRENDSPLIT_EXPORT double TRENDSPLIT_CALL trendsplit_frequency_weight(std::uint32_t per_year) noexcept {
    if (per_year < 1 || per_year > TRENDSPLIT_MAX_FREQUENCY) {
        return std::nan("");
    }
    // The quarterly weight 1600 scaled by the fourth power of the sampling rate.
    const double ratio = static_cast<double>(per_year) / 4.0;
    return 1600.0 * ((ratio * ratio) * (ratio * ratio));
}

namespace {

// 4 (1 - cos(2 pi / period))^2: how strongly D'D weighs a cycle of that
// period. The filter's gain at the period is 1 / (1 + lambda * it).
double penalty_at(double period) {
    const double pi = 3.14159265358979323846;
    const double one_minus_cosine = 1.0 - std::cos(2.0 * pi / period);
    return 4.0 * one_minus_cosine * one_minus_cosine;
}

}  // namespace

extern "C" TRENDSPLIT_EXPORT double TRENDSPLIT_CALL trendsplit_cutoff_weight(double period) noexcept {
    if (!(period >= 2.0) || std::isinf(period)) {
        return std::nan("");
    }
    return 1.0 / penalty_at(period);
}

extern "C" TRENDSPLIT_EXPORT double TRENDSPLIT_CALL trendsplit_trend_gain(double period, double lambda) noexcept {
    if (!(period >= 2.0)) {
        return std::nan("");
    }
    return std::isinf(period) ? 1.0 : 1.0 / (1.0 + lambda * penalty_at(period));
}

namespace {

// The weight when the user gives none and the series carries no frequency:
// the usual one for quarterly data.
constexpr double kDefaultWeight = 1600.0;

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

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_choose_weight(
    std::uint32_t given, double weight, double per_year, double cutoff_period, double series_per_year,
    const char* names, double* lambda, char* message, std::uint32_t message_size) noexcept {
    const OptionNames option(names);
    const auto refuse = [&](const char* format, auto... values) {
        write_text(message, message_size, format, values...);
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
    write_text(message, message_size, "%s", "");
    if (given == 0 && series_per_year > 0.0 && digits_left(chosen) < kWarnedDigits) {
        write_text(message, message_size,
              "the series has %s observations per year, whose weight %s leaves about %d significant digits of the "
              "trend; give %s (the period, in observations, at which trend and cycle part) for a lighter weight",
              NumberText(series_per_year).text, NumberText(chosen).text, static_cast<int>(digits_left(chosen)),
              option.name[2]);
    }
    return TRENDSPLIT_OK;
}
