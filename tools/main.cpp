// trendsplit: splits the columns of a CSV file into trend and cycle with the
// trendsplit library.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include "csv_table.hpp"
#include "output_file.hpp"
#include "result_table.hpp"
#include "series_columns.hpp"
#include "svg_chart.hpp"
#include "trendsplit.h"

namespace {

// Exit statuses.
constexpr int kSuccess = 0;
constexpr int kFailure = 1;    // the work could not be completed (memory, writing)
constexpr int kBadInput = 2;   // bad arguments or bad data; nothing written

const char* const kDescription =
    "Splits each series of a CSV file into a smooth trend and a cycle (the series minus the\n"
    "trend). The trend minimises the squared distance to the series plus lambda times the\n"
    "squared second differences of the trend.\n\n"
    "The first column of FILE holds labels (such as 1959Q1) and is copied unchanged; the\n"
    "header row names the columns. FILE may be '-' for standard input.";

const char* const kFooter =
    "Output: the label column, then for each series its values, its trend and its cycle.\n"
    "For one series the header is LABEL,NAME,trend,cycle; for several it is\n"
    "LABEL,NAME1,NAME1_trend,NAME1_cycle,NAME2,... Numbers are written in the shortest\n"
    "form that reads back to the same double.\n\n"
    "Exit status: 0 on success; 2 for bad arguments or bad input (a message names the\n"
    "file, line and column, and no output file is written); 1 if the work could not be\n"
    "completed (out of memory, a file that cannot be written).\n\n"
    "Example:\n"
    "  trendsplit --lambda 1600 --plot gdp.svg -o gdp-split.csv us-real-gdp-quarterly.csv";

struct Options {
    std::string input;
    std::vector<std::string> columns;
    std::string lambda_text;
    std::string frequency_text;
    bool trend_only = false;
    bool cycle_only = false;
    std::string output;
    std::string plot;
};

// The weight from --lambda or --frequency; throws InputError when invalid.
double smoothing_weight(const Options& options) {
    if (!options.frequency_text.empty()) {
        unsigned long per_year = 0;
        const std::string& text = options.frequency_text;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), per_year);
        if (error != std::errc() || end != text.data() + text.size() || per_year == 0 || per_year > 1000000) {
            throw InputError("--frequency: expected a whole number of observations per year from 1 to 1000000, got '" +
                             text + "'");
        }
        // The quarterly weight 1600 scaled by the fourth power of the sampling rate.
        const double ratio = static_cast<double>(per_year) / 4.0;
        return 1600.0 * ((ratio * ratio) * (ratio * ratio));
    }
    if (options.lambda_text.empty()) {
        return 1600.0;
    }
    const std::optional<double> lambda = parse_number(options.lambda_text);
    if (!lambda || *lambda < 0.0) {
        throw InputError("--lambda: expected a finite weight of 0 or more, got '" + options.lambda_text + "'");
    }
    return *lambda;
}

std::string explain_status(std::int32_t status) {
    switch (status) {
        case TRENDSPLIT_TOO_SHORT: return "the series is too short: at least 6 observations are needed";
        case TRENDSPLIT_NO_MEMORY: return "not enough memory for the work arrays";
        case TRENDSPLIT_ZERO_PIVOT:
            return "the smoothing weight makes the system singular in double precision; use a smaller weight";
        default: return "unexpected status " + std::to_string(status);
    }
}

// Filters every series, several at once on separate threads; returns the
// first status that is not success, with its series.
std::pair<std::int32_t, const Series*> split_all(std::vector<SplitSeries>& splits, double lambda) {
    std::vector<std::int32_t> statuses(splits.size(), TRENDSPLIT_OK);
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (std::size_t k = next++; k < splits.size(); k = next++) {
            SplitSeries& split = splits[k];
            const std::vector<double>& values = split.series->values;
            const auto count = static_cast<std::uint32_t>(values.size());
            split.trend.resize(values.size());
            split.cycle.resize(values.size());
            const std::int32_t status = trendsplit(values.data(), count, lambda, split.trend.data(), 1);
            // The cycle as the library forms it, series minus trend in binary64,
            // without solving the system a second time.
            for (std::size_t i = 0; status == TRENDSPLIT_OK && i < values.size(); ++i) {
                split.cycle[i] = values[i] - split.trend[i];
            }
            statuses[k] = status;
        }
    };
    const std::size_t thread_count =
        std::min<std::size_t>(splits.size(), std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < thread_count; ++t) {
        threads.emplace_back(worker);
    }
    worker();
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t k = 0; k < splits.size(); ++k) {
        if (statuses[k] != TRENDSPLIT_OK) {
            return {statuses[k], splits[k].series};
        }
    }
    return {TRENDSPLIT_OK, nullptr};
}

int run(const Options& options) {
    const double lambda = smoothing_weight(options);
    const std::string source = options.input == "-" ? "<stdin>" : options.input;
    const CsvTable table = parse_csv(read_input(options.input), source);
    const std::vector<Series> series = select_series(table, options.columns, TRENDSPLIT_MIN_COUNT, source);
    if (series.front().values.size() > UINT32_MAX) {
        throw InputError(source + ": more than 4294967295 observations");
    }

    std::vector<SplitSeries> splits;
    for (const Series& one : series) {
        splits.push_back(SplitSeries{&one, {}, {}});
    }
    const auto [status, failed] = split_all(splits, lambda);
    if (status != TRENDSPLIT_OK) {
        std::cerr << "trendsplit: " << source << ": column " << failed->column + 1 << " (" << failed->name
                  << "): " << explain_status(status) << '\n';
        return status == TRENDSPLIT_NO_MEMORY ? kFailure : kBadInput;
    }

    const Parts parts = options.trend_only ? Parts::trend_only
                        : options.cycle_only ? Parts::cycle_only
                                             : Parts::trend_and_cycle;
    // Both files are complete before either appears.
    std::optional<OutputFile> csv_file;
    std::optional<OutputFile> plot_file;
    if (!options.output.empty()) {
        csv_file.emplace(options.output);
    }
    if (!options.plot.empty()) {
        std::vector<std::string> labels;
        for (const CsvRow& row : table.rows) {
            labels.push_back(row.fields[0]);
        }
        plot_file.emplace(options.plot);
        plot_file->stream() << render_chart(labels, splits, lambda);
    }
    std::ostream& out = csv_file ? csv_file->stream() : std::cout;
    write_result_table(out, table, splits, parts);
    if (csv_file) {
        csv_file->commit();
    } else if (!(std::cout << std::flush)) {
        throw std::runtime_error("cannot write to standard output");
    }
    if (plot_file) {
        plot_file->commit();
    }
    return kSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app(kDescription, "trendsplit");
    app.footer(kFooter);
    app.get_formatter()->column_width(28);
    Options options;
    app.add_option("FILE", options.input, "CSV file to read, or - for standard input")->required();
    app.add_option("-c,--column", options.columns,
                   "Series to split, by header name or 1-based column number (repeatable; default: "
                   "every numeric column after the label)")
        ->type_name("NAME");
    auto* lambda = app.add_option("-l,--lambda", options.lambda_text,
                                  "Smoothing weight lambda >= 0 (default 1600, the usual one for quarterly data)")
                       ->type_name("X");
    app.add_option("-f,--frequency", options.frequency_text,
                   "Observations per year N; sets lambda = 1600*(N/4)^4: 1 -> 6.25, 4 -> 1600, 12 -> 129600")
        ->type_name("N")
        ->excludes(lambda);
    auto* trend_only = app.add_flag("--trend-only", options.trend_only, "Write the trend but not the cycle");
    app.add_flag("--cycle-only", options.cycle_only, "Write the cycle but not the trend")->excludes(trend_only);
    app.add_option("-o,--output", options.output, "Write the CSV to FILE instead of standard output")
        ->type_name("FILE");
    app.add_option("--plot", options.plot, "Also write an SVG chart of series, trend and cycle to FILE.svg")
        ->type_name("FILE.svg");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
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
