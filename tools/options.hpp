// The command line: its options, their help texts, and what they choose by
// the library's rules (the weight, the flags, the gaps option).
#ifndef TRENDSPLIT_TOOLS_OPTIONS_HPP
#define TRENDSPLIT_TOOLS_OPTIONS_HPP

#include <CLI/CLI.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern const char* const kDescription;
extern const char* const kFooter;

// A flag as the command line gave it ("true" for the bare flag, "" when it
// is absent), its value by the library's rule for flags, and for an option
// of the split (--log, --one-sided) the library's bit for it when true.
struct Flag {
    std::string given;
    bool value = false;
    std::uint32_t bit = 0;
};

struct Options {
    std::string input;
    std::vector<std::string> columns;
    std::optional<std::string> lambda_text;
    std::optional<std::string> frequency_text;
    std::optional<std::string> cutoff_text;
    Flag log;
    std::string gain_plot;
    Flag trend_only;
    Flag cycle_only;
    Flag one_sided;
    Flag with_two_sided;
    std::string output;
    std::string plot;
    std::optional<std::string> group_by;
    std::optional<std::string> delimiter;
    std::string gaps = "refuse";
    std::optional<std::string> bands_text;
    std::optional<std::string> method;
    // The methods' own settings by the rule book's names, as given.
    std::map<std::string, std::optional<std::string>> method_settings;
};

// A number as an option gives it: any binary64, NaN and infinities
// included, so that the library's rule, not the reading, says what is
// wrong with it; none when the text is no number.
std::optional<double> option_number(const std::string& given);

// The weight as the user chose it: the weight itself, and what it was
// chosen by, kept as given for the gain chart.
struct WeightChoice {
    double lambda = 0.0;
    std::optional<double> per_year;
    std::optional<double> cutoff_period;
    bool given = false;
    std::string warning;  // the rule's, for a weight from the series' dates
    // TRENDSPLIT_GCV or TRENDSPLIT_REML for --lambda gcv|reml: each series'
    // own weight, from its data; 0 otherwise.
    std::int32_t criterion = 0;
    const char* criterion_name = "";
};

// The level of --bands, or none; throws InputError in the library's words
// when it is no number (its range is the library's to refuse).
std::optional<double> bands_level(const Options& options);

// The --gaps option's bit by the library's rule; throws InputError in its
// words for anything but "refuse" and "fill".
std::uint32_t gaps_option(const Options& options);

// The weight from --lambda, --frequency or --cutoff-period (one of them, or
// none: then from the observations per year that the file's dates show, if
// any), by the library's rule; throws InputError in its words when it is
// refused.
WeightChoice smoothing_weight(const Options& options, double series_per_year = 0.0);

// Each flag's value: true or false (1 or 0, or nothing for true), by the
// library's rule for flags; throws InputError in its words otherwise.
void read_flags(Options& options);

// The command line's options, written into `options` when parsed.
void add_options(CLI::App& app, Options& options);

#endif
