#include "options.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "decimal_text.hpp"
#include "input_error.hpp"
#include "trendsplit_companion.h"

// The largest weight, as the header writes it, for the help texts.
#define TRENDSPLIT_TOOL_TEXT(value) TRENDSPLIT_TOOL_TEXT_OF(value)
#define TRENDSPLIT_TOOL_TEXT_OF(value) #value
#define kMaxWeightText TRENDSPLIT_TOOL_TEXT(TRENDSPLIT_MAX_WEIGHT)

extern const char* const kDescription;
const char* const kDescription =
    "Splits each series of a CSV file into a smooth trend and a cycle (the series minus the\n"
    "trend). The trend minimises the squared distance to the series plus lambda times the\n"
    "squared second differences of the trend.\n\n"
    "The first column of FILE holds labels (such as 1959Q1) and is copied unchanged; the\n"
    "header row names the columns. FILE may be '-' for standard input. A series may start\n"
    "later and end earlier than others: missing cells (empty, NA, #N/A, N/A, NaN, .) before\n"
    "its first and after its last value are not data, and stay empty in the output.\n"
    "Fields are separated by commas, or by semicolons in files where the comma is the\n"
    "decimal mark (found from the header, or set with --delimiter).";

extern const char* const kFooter;
const char* const kFooter =
    "Output: the label column, then for each series its values, its trend and its cycle.\n"
    "For one series the header is LABEL,NAME,trend,cycle; for several it is\n"
    "LABEL,NAME1,NAME1_trend,NAME1_cycle,NAME2,... Numbers are written in the shortest\n"
    "form that reads back to the same double, with commas between fields.\n\n"
    "Choosing the weight: a cycle of P observations goes half to the trend and half to\n"
    "the cycle at the cut-off period P. Usual weights: annual 6.25 (cut-off 9.8 years),\n"
    "quarterly 1600 (40 quarters), monthly 129600 (119 months) or 14400 (69 months).\n"
    "For weekly and daily data the fourth-power rule gives weights so large that the\n"
    "trend keeps few digits (16 - log10 lambda): give --cutoff-period instead, such as\n"
    "2080 for eight years of trading days. The cycle is in the series' units; with\n"
    "--log it is in log points, 100 (ln y - ln trend), near percent of the trend.\n\n"
    "Weights must be finite numbers from 0 to " kMaxWeightText ": above it binary64 can no\n"
    "longer resolve the identity part of the system, and the trend would lose every digit.\n\n"
    "Exit status: 0 on success; 2 for bad arguments or bad input (a message names the\n"
    "file, line and column, and no output file is written); 1 if the work could not be\n"
    "completed (out of memory, a file that cannot be written). An output file appears\n"
    "only when it is complete. The chart is put in place just before the CSV; should\n"
    "that last step fail, the message says so, and the chart stays written.\n\n"
    "Example:\n"
    "  trendsplit --lambda 1600 --plot gdp.svg -o gdp-split.csv us-real-gdp-quarterly.csv";

std::optional<double> option_number(const std::string& given) {
    std::string_view text = given;
    if (!text.empty() && text.front() == '+' && text.size() > 1 && text[1] != '-' && text[1] != '+') {
        text.remove_prefix(1);
    }
    double value = 0.0;
    const auto [end, error] = trendsplit_internal::read_number(text.data(), text.data() + text.size(), value);
    if (text.empty() || end != text.data() + text.size() ||
        (error != std::errc() && error != std::errc::result_out_of_range)) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        value = std::strtod(std::string(text).c_str(), nullptr);  // +-inf, or a zero
    }
    return value;
}

// The --gaps option's bit by the library's rule; throws InputError in its
// words for anything but "refuse" and "fill".
std::uint32_t gaps_option(const Options& options) {
    const std::int32_t bit = trendsplit_gaps(options.gaps.c_str());
    if (bit < 0) {
        char text[256];
        trendsplit_describe(TRENDSPLIT_BAD_GAPS, "--gaps", nullptr, 0.0, text, sizeof text);
        throw InputError(std::string(text) + ", got '" + printable(options.gaps) + "'");
    }
    return static_cast<std::uint32_t>(bit);
}

// The weight from --lambda, --frequency or --cutoff-period (one of them, or
// none: then from the observations per year that the file's dates show, if
// any), by the library's rule; throws InputError in its words when it is
// refused.
WeightChoice smoothing_weight(const Options& options, double series_per_year) {
    // --lambda gcv|reml: the weight each series' data choose. Given with
    // another way, the rule refuses it in its words for a weight given twice.
    const std::string lambda_text = options.lambda_text.value_or("");
    const std::int32_t criterion = lambda_text.find('\0') == std::string::npos ? trendsplit_criterion(lambda_text.c_str()) : 0;
    if (criterion != 0) {
        Options with_number = options;
        with_number.lambda_text = "1";
        WeightChoice choice = smoothing_weight(with_number, 0.0);
        choice.criterion = criterion;
        choice.criterion_name = criterion == TRENDSPLIT_GCV ? "gcv" : "reml";
        return choice;
    }
    std::uint32_t given = 0;
    double values[3] = {0.0, 0.0, 0.0};
    const std::pair<const char*, const std::optional<std::string>*> ways[3] = {
        {"--lambda", &options.lambda_text}, {"--frequency", &options.frequency_text},
        {"--cutoff-period", &options.cutoff_text}};
    for (std::uint32_t k = 0; k < 3; ++k) {
        if (!*ways[k].second) {
            continue;
        }
        given |= 1u << k;
        const std::optional<double> value = option_number(**ways[k].second);
        if (!value) {
            char text[256];
            trendsplit_describe(TRENDSPLIT_BAD_WEIGHT, ways[k].first, nullptr, 0.0, text, sizeof text);
            throw InputError(std::string(text) + ", got '" + printable(**ways[k].second) + "'");
        }
        values[k] = *value;
    }
    WeightChoice choice;
    char message[512];
    if (trendsplit_choose_weight(given, values[0], values[1], values[2], series_per_year,
                                 "--lambda,--frequency,--cutoff-period", &choice.lambda, message,
                                 sizeof message) != TRENDSPLIT_OK) {
        throw InputError(message);
    }
    choice.given = given != 0;
    choice.warning = message;
    if (given == 0 && series_per_year > 0.0) {
        choice.per_year = series_per_year;
    }
    if (given == TRENDSPLIT_BY_FREQUENCY) {
        choice.per_year = values[1];
    }
    if (given == TRENDSPLIT_BY_CUTOFF) {
        choice.cutoff_period = values[2];
    }
    return choice;
}

std::optional<double> bands_level(const Options& options) {
    if (!options.bands_text) {
        return std::nullopt;
    }
    const std::optional<double> level = option_number(*options.bands_text);
    if (!level) {
        throw InputError(library_words(TRENDSPLIT_BAD_WEIGHT, "--bands", "", 0.0) + ", got '" +
                         printable(*options.bands_text) + "'");
    }
    return level;
}

// Each flag's value: true or false (1 or 0, or nothing for true), by the
// library's rule for flags, and for those that are options of the split
// the bit the library gives them; throws InputError in its words otherwise.
void read_flags(Options& options) {
    struct Named {
        const char* name;
        Flag* flag;
        std::uint32_t option;  // the split's option it stands for, or 0
    };
    for (const Named named : {Named{"--log", &options.log, TRENDSPLIT_LOG},
                              Named{"--trend-only", &options.trend_only, 0},
                              Named{"--cycle-only", &options.cycle_only, 0},
                              Named{"--one-sided", &options.one_sided, TRENDSPLIT_ONE_SIDED},
                              Named{"--with-two-sided", &options.with_two_sided, 0}}) {
        Flag& flag = *named.flag;
        const std::optional<double> number = option_number(flag.given);
        const double given = flag.given.empty() || flag.given == "false" ? 0.0
                             : flag.given == "true"                       ? 1.0
                             : number                                     ? *number
                                                                          : std::nan("");
        const std::int32_t value =
            named.option != 0 ? trendsplit_option(named.option, given) : trendsplit_flag(given);
        if (value < 0) {
            throw InputError(library_words(TRENDSPLIT_BAD_FLAG, named.name, "", 0.0) + ", got '" +
                             printable(flag.given) + "'");
        }
        flag.value = value != 0;
        flag.bit = named.option != 0 ? static_cast<std::uint32_t>(value) : 0;
    }
}

// The command line's options, written into `options` when parsed.
void add_options(CLI::App& app, Options& options) {
    app.add_option("--method", options.method,
                   "The method: smoother (the default) or regression (the trend as the least-squares forecast "
                   "--horizon dates ahead from --lags values)");
    // The methods' own settings, from the library's rule book: all but those
    // the tool names its own way (--lambda, --frequency, --log, ...).
    for (std::uint32_t k = 0; trendsplit_request_setting(k, 0) != nullptr; ++k) {
        const std::string setting = trendsplit_request_setting(k, 0);
        const char* const method = trendsplit_request_setting(k, 2);
        if (method != nullptr && setting != "lambda") {
            std::string name = setting;
            std::replace(name.begin(), name.end(), '_', '-');
            const std::string help = std::string(method) == "smoother"
                                         ? std::string("The smoother: ") + trendsplit_request_setting(k, 3)
                                         : std::string("With --method ") + method + ": " +
                                               trendsplit_request_setting(k, 3);
            app.add_option("--" + name, options.method_settings[setting], help);
        }
    }
    app.add_option("FILE", options.input, "CSV file to read, or - for standard input")->required();
    app.add_option("-c,--column", options.columns,
                   "Series to split, by header name or 1-based column number (repeatable, or several "
                   "separated by commas; default: every numeric column after the label)")
        ->type_name("NAME")
        ->allow_extra_args(false);  // one name each time: never the file after it
    app.add_option("-l,--lambda", options.lambda_text,
                   "Smoothing weight lambda from 0 to " kMaxWeightText
                   " (default: from the dates of the label column, or of the time axis with --by, by the "
                   "fourth-power rule: years 6.25, quarters 1600, months 129600; else 1600); or gcv or reml: "
                   "each series' own weight, the one that minimises generalised cross-validation or the "
                   "restricted likelihood of its trend (said on standard error)")
        ->type_name("X|gcv|reml");
    app.add_option("-f,--frequency", options.frequency_text,
                   "Observations per year N from 1 to " + std::to_string(TRENDSPLIT_MAX_FREQUENCY) +
                       "; sets lambda = 1600*(N/4)^4: 1 -> 6.25, 4 -> 1600, 12 -> 129600")
        ->type_name("N");
    app.add_option("--cutoff-period", options.cutoff_text,
                   "The period P, in observations, that the filter splits half and half between trend and cycle; "
                   "sets lambda = 1/(4*(1-cos(2*pi/P))^2): 40 quarters -> about 1649. Give the weight one way: "
                   "--lambda, --frequency or --cutoff-period")
        ->type_name("P");
    app.add_option("--gain-plot", options.gain_plot,
                   "Also write an SVG chart of the filter's gain against the period (the share of a cycle that goes "
                   "to the trend and to the cycle), with the cut-off period marked")
        ->type_name("FILE.svg");
    app.add_flag("--log{true}", options.log.given,
                 "Filter the natural logarithm of each series (values must be above 0): the trend is written "
                 "in the series' units, the cycle in log points, 100 (ln y - ln trend)");
    auto* trend_only = app.add_flag("--trend-only{true}", options.trend_only.given, "Write the trend but not the cycle");
    app.add_flag("--cycle-only{true}", options.cycle_only.given, "Write the cycle but not the trend")->excludes(trend_only);
    auto* one_sided = app.add_flag("--one-sided{true}", options.one_sided.given,
                                   "Write the one-sided (real-time) trend and cycle instead: at each date the trend "
                                   "of the observations up to that date alone (empty for the first five dates)");
    app.add_flag("--with-two-sided{true}", options.with_two_sided.given,
                 "With --one-sided: write the usual two-sided trend and cycle too, and draw both trends in the chart; "
                 "the one-sided columns are then named one_sided_trend and one_sided_cycle")
        ->needs(one_sided);
    app.add_option("--by", options.group_by,
                   "Long table: rows with the same value in this column (by name or 1-based number) form one "
                   "series of each chosen column, taken in the order of the first column named year, date, "
                   "time, t, period, quarter, month, week, day or yr whose cells are all numbers or all dates "
                   "(1995, 1995Q2, 1995M04, 1995-04, 1995-04-17), else in file order; a date twice in a group "
                   "is refused. Every input column and row is kept, in file order, and the trend and cycle "
                   "follow each series column. Without --column the numeric columns are the series, except "
                   "those named as above. Not with --plot")
        ->type_name("COLUMN");
    app.add_option("--delimiter", options.delimiter,
                   "The character between fields, ',', ';' or tab (default: of the three, the one the header "
                   "holds most of, ',' on a tie); with ';' the comma is the decimal mark")
        ->type_name("C");
    app.add_option("--gaps", options.gaps,
                   "What a missing cell between a series' values is: refuse (the default: bad input) or fill: a "
                   "missing date, through which the trend runs (weight 0 there in (W + lambda D'D) tau = W y); its "
                   "cycle is left empty. Not with --one-sided")
        ->type_name("refuse|fill");
    app.add_option("--bands", options.bands_text,
                   "Also write pointwise bands of the trend at this level (above 0, at most 0.999999), "
                   "columns trend_lower and trend_upper: trend -+ z sigma sqrt(v), v the diagonal of "
                   "(I + lambda D'D)^-1, sigma its restricted-likelihood estimate; of the one-sided trend with "
                   "--one-sided alone; the chart shades them. Not with --log")
        ->type_name("LEVEL");
    app.add_option("-o,--output", options.output, "Write the CSV to FILE instead of standard output")
        ->type_name("FILE");
    app.add_option("--plot", options.plot, "Also write an SVG chart of series, trend and cycle to FILE.svg")
        ->type_name("FILE.svg");
}
