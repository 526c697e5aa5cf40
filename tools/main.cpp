// trendsplit: splits the columns of a CSV file into trend and cycle with the
// trendsplit library.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <iostream>
#include <optional>
#include <string_view>
#include <unordered_map>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "csv_reader.hpp"
#include "input_error.hpp"
#include "output_file.hpp"
#include "result_table.hpp"
#include "series_table.hpp"
#include "split_series.hpp"
#include "gain_chart.hpp"
#include "svg_chart.hpp"
#include "trendsplit.h"
#include "trendsplit_companion.h"

namespace {

// Exit statuses.
constexpr int kSuccess = 0;
constexpr int kFailure = 1;    // the work could not be completed (memory, writing)
constexpr int kBadInput = 2;   // bad arguments or bad data; nothing written

// The largest weight, as the header writes it, for the help texts.
#define TRENDSPLIT_TOOL_TEXT(value) TRENDSPLIT_TOOL_TEXT_OF(value)
#define TRENDSPLIT_TOOL_TEXT_OF(value) #value
#define kMaxWeightText TRENDSPLIT_TOOL_TEXT(TRENDSPLIT_MAX_WEIGHT)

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

// A flag as the command line gave it ("true" for the bare flag, "" when it
// is absent), and its value by the library's rule for flags.
struct Flag {
    std::string given;
    bool value = false;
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
};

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

// A number as an option gives it: any binary64, NaN and infinities included,
// so that the rule for weights, not the reading, says what is wrong with it.
std::optional<double> option_number(const std::string& given) {
    std::string_view text = given;
    if (!text.empty() && text.front() == '+' && text.size() > 1 && text[1] != '-' && text[1] != '+') {
        text.remove_prefix(1);
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || end != text.data() + text.size() ||
        (error != std::errc() && error != std::errc::result_out_of_range)) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        value = std::strtod(std::string(text).c_str(), nullptr);  // +-inf, or a zero
    }
    return value;
}

// The weight as the user chose it: the weight itself, and what it was
// chosen by, kept as given for the gain chart.
struct WeightChoice {
    double lambda = 0.0;
    std::optional<double> per_year;
    std::optional<double> cutoff_period;
    bool given = false;
    std::string warning;  // the rule's, for a weight from the series' dates
};

// The weight from --lambda, --frequency or --cutoff-period (one of them, or
// none: then from the observations per year that the file's dates show, if
// any), by the library's rule; throws InputError in its words when it is
// refused.
WeightChoice smoothing_weight(const Options& options, double series_per_year = 0.0) {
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

// With TRENDSPLIT_PHASES set in the environment, the seconds each phase took,
// on standard error: for the benchmark, which states where the time goes.
class PhaseClock {
public:
    void lap(const char* phase) {
        const auto now = std::chrono::steady_clock::now();
        if (report_) {
            std::cerr << "trendsplit: " << phase << ' ' << std::chrono::duration<double>(now - last_).count() << " s\n";
        }
        last_ = now;
    }

private:
    bool report_ = std::getenv("TRENDSPLIT_PHASES") != nullptr;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// The library's words for a status, about `subject`.
std::string library_words(std::int32_t status, const std::string& subject, const std::string& where, double value) {
    char text[1024];
    trendsplit_describe(status, subject.c_str(), where.c_str(), value, text, sizeof text);
    return text;
}

std::string describe_series(const std::string& source, const SeriesTable& table, const SplitFailure& failure) {
    std::string where = source + ": column " + std::to_string(failure.series->column + 1) + " (" +
                        printable(failure.series->name) + ")";
    if (table.grouped()) {
        where += " (group '" + printable(table.group_names[failure.group]) + "')";
    }
    return where;
}

// Two output columns of one name could not be told apart: refused, naming
// where each comes from.
void refuse_repeated_names(const std::string& source, const std::vector<ResultColumn>& header) {
    std::unordered_map<std::string_view, std::size_t> seen;
    for (std::size_t k = 0; k < header.size(); ++k) {
        const auto [earlier, added] = seen.emplace(header[k].name, k);
        if (!added) {
            const ResultColumn& first = header[earlier->second];
            throw InputError(source + ":1: the output would have two columns named '" + printable(header[k].name) +
                             "', " + first.origin + " and " + header[k].origin + "; rename one");
        }
    }
}

// The input file, open for reading: standard input for "-". The descriptor
// is closed when the object goes, on every path; standard input never is.
class OpenInput {
public:
    explicit OpenInput(const std::string& path) {
        if (path == "-") {
            return;
        }
        descriptor_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor_ < 0) {
            throw InputError("cannot open " + printable(path) + ": " + std::strerror(errno));
        }
        struct stat status {};
        if (fstat(descriptor_, &status) == 0 && S_ISDIR(status.st_mode)) {
            close(descriptor_);
            throw InputError("cannot read " + printable(path) + ": it is a directory");
        }
    }
    ~OpenInput() {
        if (descriptor_ != STDIN_FILENO) {
            close(descriptor_);
        }
    }
    OpenInput(const OpenInput&) = delete;
    OpenInput& operator=(const OpenInput&) = delete;

    int descriptor() const { return descriptor_; }

private:
    int descriptor_ = STDIN_FILENO;
};

// The table of the input file, in the dialect that --delimiter names or the
// header shows.
SeriesTable read_input(const Options& options, const std::string& source) {
    const OpenInput input(options.input);
    CsvReader reader(input.descriptor(), source);
    if (options.delimiter) {
        if (*options.delimiter != "," && *options.delimiter != ";") {
            throw InputError("--delimiter: expected ',' or ';', got '" + printable(*options.delimiter) + "'");
        }
        reader.set_delimiter(options.delimiter->front());
    }
    return read_series_table(reader, options.columns, TRENDSPLIT_MIN_COUNT, options.group_by, gaps_option(options));
}

// Writes the CSV and the chart. Each file is complete before it appears:
// direct outputs are written first, and the temporary files are renamed
// only once all were written, the chart just before the CSV.
void write_outputs(const Options& options, const SeriesTable& table, const std::vector<SplitSeries>& splits,
                   Parts parts, Sides sides, const WeightChoice& weight) {
    const double lambda = weight.lambda;
    OutputFile csv_file(options.output.empty() ? "-" : options.output);
    // The charts, each written and put in place before the CSV.
    std::vector<std::pair<std::string, std::function<std::string()>>> charts;
    if (!options.plot.empty()) {
        charts.emplace_back(options.plot, [&] { return render_chart(table.texts.front().cells, splits, lambda); });
    }
    if (!options.gain_plot.empty()) {
        charts.emplace_back(options.gain_plot,
                            [=] { return render_gain_chart(lambda, weight.per_year, weight.cutoff_period); });
    }
    std::vector<std::unique_ptr<OutputFile>> chart_files;
    for (const auto& chart : charts) {
        chart_files.push_back(std::make_unique<OutputFile>(chart.first));
    }
    write_result_table(csv_file, table, splits, parts, sides);
    csv_file.finish();
    std::string written;
    for (std::size_t k = 0; k < charts.size(); ++k) {
        chart_files[k]->stream() << charts[k].second();
        chart_files[k]->finish();
        chart_files[k]->commit();
        written += (written.empty() ? "" : ", ") + printable(charts[k].first);
    }
    try {
        csv_file.commit();
    } catch (const std::runtime_error& error) {
        if (!written.empty()) {
            throw std::runtime_error(std::string(error.what()) + "; the charts " + written + " were written before");
        }
        throw;
    }
}

// The label of a row of the table, for a message.
std::string row_label(const SeriesTable& table, std::size_t row) {
    TextCursor labels(table, table.texts.front(), row);
    return "the row labelled '" + printable(labels.next()) + "'";
}

// Each flag's value: true or false (1 or 0, or nothing for true), by the
// library's rule for flags; throws InputError in its words otherwise.
void read_flags(Options& options) {
    for (auto [name, flag] : {std::pair{"--log", &options.log}, std::pair{"--trend-only", &options.trend_only},
                              std::pair{"--cycle-only", &options.cycle_only},
                              std::pair{"--one-sided", &options.one_sided},
                              std::pair{"--with-two-sided", &options.with_two_sided}}) {
        const std::optional<double> number = option_number(flag->given);
        const std::int32_t value = flag->given.empty() || flag->given == "false" ? 0
                                   : flag->given == "true"                       ? 1
                                   : number                                      ? trendsplit_flag(*number)
                                                                                 : -1;
        if (value < 0) {
            throw InputError(library_words(TRENDSPLIT_BAD_FLAG, name, "", 0.0) + ", got '" + printable(flag->given) +
                             "'");
        }
        flag->value = value == 1;
    }
}

int run(Options& options) {
    read_flags(options);
    WeightChoice weight = smoothing_weight(options);
    const std::pair<const char*, const std::string*> outputs[] = {
        {"--output", &options.output}, {"--plot", &options.plot}, {"--gain-plot", &options.gain_plot}};
    for (std::size_t k = 0; k < std::size(outputs); ++k) {
        for (std::size_t j = 0; j < k; ++j) {
            if (!outputs[j].second->empty() && !outputs[k].second->empty() &&
                OutputFile::same_destination(*outputs[j].second, *outputs[k].second)) {
                throw InputError(std::string(outputs[j].first) + " and " + outputs[k].first + " name the same file, " +
                                 printable(*outputs[k].second) + "; give each its own");
            }
        }
    }
    const std::string source = options.input == "-" ? "<stdin>" : printable(options.input);
    PhaseClock clock;
    const SeriesTable table = read_input(options, source);
    clock.lap("read");
    if (!weight.given && table.per_year > 0.0) {
        weight = smoothing_weight(options, table.per_year);
        if (!weight.warning.empty()) {
            std::cerr << "trendsplit: warning: " << weight.warning << '\n';
        }
    }
    const double lambda = weight.lambda;
    const Sides sides = !options.one_sided.value ? Sides::two_sided
                        : options.with_two_sided.value ? Sides::both
                                                 : Sides::one_sided;
    std::vector<SplitSeries> splits;
    for (const Series& one : table.series) {
        splits.push_back(SplitSeries{&one, {}, {}, {}, {}});
    }
    const Parts parts = options.trend_only.value ? Parts::trend_only
                        : options.cycle_only.value ? Parts::cycle_only
                                             : Parts::trend_and_cycle;
    refuse_repeated_names(source, result_header(table, splits, parts, sides));
    if (table.grouped() && !options.plot.empty()) {
        throw InputError("--plot draws the series of a wide table; it cannot draw grouped ones (--by)");
    }
    if (table.rows > UINT32_MAX) {
        throw InputError(source + ": more than 4294967295 observations");
    }
    const SplitFailure failure = split_all(table, splits, lambda, sides, options.log.value, gaps_option(options));
    clock.lap("split");
    if (failure.overflow) {
        throw InputError(describe_series(source, table, failure) +
                         ": its trend or cycle overflows double precision (the values are too large); "
                         "scale the series down");
    }
    if (failure.status == TRENDSPLIT_GAPS_ONE_SIDED) {
        throw InputError(library_words(failure.status, describe_series(source, table, failure), "", 0.0));
    }
    if (failure.status == TRENDSPLIT_NOT_POSITIVE || failure.status == TRENDSPLIT_UNDETERMINED) {
        throw InputError(library_words(failure.status, describe_series(source, table, failure),
                                       row_label(table, failure.row), failure.series->values[failure.row]));
    }
    if (failure) {
        std::cerr << "trendsplit: "
                  << library_words(failure.status, describe_series(source, table, failure), "",
                                   failure.status == TRENDSPLIT_TOO_SHORT ? static_cast<double>(failure.row) : lambda)
                  << '\n';
        return failure.status == TRENDSPLIT_ZERO_PIVOT || failure.status == TRENDSPLIT_TOO_SHORT ? kBadInput
                                                                                                 : kFailure;
    }
    write_outputs(options, table, splits, parts, sides, weight);
    clock.lap("write");
    return kSuccess;
}

// The command line's options, written into `options` when parsed.
void add_options(CLI::App& app, Options& options) {
    app.add_option("FILE", options.input, "CSV file to read, or - for standard input")->required();
    app.add_option("-c,--column", options.columns,
                   "Series to split, by header name or 1-based column number (repeatable; default: "
                   "every numeric column after the label)")
        ->type_name("NAME")
        ->allow_extra_args(false);  // one name each time: never the file after it
    app.add_option("-l,--lambda", options.lambda_text,
                   "Smoothing weight lambda from 0 to " kMaxWeightText
                   " (default: from the dates of the label column, or of the time axis with --by, by the "
                   "fourth-power rule: years 6.25, quarters 1600, months 129600; else 1600)")
        ->type_name("X");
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
                   "The character between fields, ',' or ';' (default: ';' when the header holds more semicolons "
                   "than commas, ',' otherwise); with ';' the comma is the decimal mark")
        ->type_name("C");
    app.add_option("--gaps", options.gaps,
                   "What a missing cell between a series' values is: refuse (the default: bad input) or fill: a "
                   "missing date, through which the trend runs (weight 0 there in (W + lambda D'D) tau = W y); its "
                   "cycle is left empty. Not with --one-sided")
        ->type_name("refuse|fill");
    app.add_option("-o,--output", options.output, "Write the CSV to FILE instead of standard output")
        ->type_name("FILE");
    app.add_option("--plot", options.plot, "Also write an SVG chart of series, trend and cycle to FILE.svg")
        ->type_name("FILE.svg");
}

}  // namespace

int main(int argc, char** argv) {
    // The bands of one long series are reused by the next one on the same
    // thread: keep freed memory in the process instead of giving it back and
    // faulting it in again, and serve blocks up to 32 MiB from the heap.
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);

    CLI::App app(kDescription, "trendsplit");
    app.footer(kFooter);
    app.set_version_flag("--version", "trendsplit " TRENDSPLIT_VERSION_STRING, "Print the version and exit");
    app.get_formatter()->column_width(28);
    Options options;
    add_options(app, options);

    // An option written with '=' and nothing after it would take the next
    // argument as its value; it is an empty value, and refused as such.
    for (int k = 1; k < argc; ++k) {
        const std::string_view argument = argv[k];
        if (argument == "--") {
            break;
        }
        if (argument.size() > 2 && argument.back() == '=' && argument.find('=') == argument.size() - 1 &&
            argument.front() == '-') {
            std::cerr << "trendsplit: " << argument.substr(0, argument.size() - 1)
                      << ": expected a value after '=', got an empty one\n";
            return kBadInput;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return kSuccess;
    } catch (const CLI::CallForVersion& version) {
        std::cout << version.what() << '\n';
        return kSuccess;
    } catch (const CLI::ParseError& error) {
        std::cerr << "trendsplit: " << error.what() << "\nRun 'trendsplit --help' for the options.\n";
        return kBadInput;
    }

    try {
        return run(options);
    } catch (const InputError& error) {
        std::cerr << "trendsplit: " << error.what() << '\n';
        return kBadInput;
    } catch (const std::bad_alloc&) {
        std::cerr << "trendsplit: out of memory\n";
        return kFailure;
    } catch (const std::exception& error) {
        std::cerr << "trendsplit: " << error.what() << '\n';
        return kFailure;
    }
}
