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
#include "method_request.hpp"
#include "options.hpp"
#include "output_file.hpp"
#include "result_table.hpp"
#include "series_table.hpp"
#include "split_series.hpp"
#include "text_block.hpp"
#include "gain_chart.hpp"
#include "svg_chart.hpp"
#include "trendsplit.h"
#include "trendsplit_companion.h"

namespace {

// Exit statuses.
constexpr int kSuccess = 0;
constexpr int kFailure = 1;    // the work could not be completed (memory, writing)
constexpr int kBadInput = 2;   // bad arguments or bad data; nothing written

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
        const std::string& given = *options.delimiter;
        if (given != "," && given != ";" && given != "tab" && given != "\t") {
            throw InputError("--delimiter: expected ',', ';' or tab, got '" + printable(given) + "'");
        }
        reader.set_delimiter(given == "tab" ? '\t' : given.front());
    }
    return read_series_table(reader, options.columns, options.group_by);
}

// Writes the CSV and the chart. Each file is complete before it appears:
// direct outputs are written first, and the temporary files are renamed
// only once all were written, the chart just before the CSV.
void write_outputs(const Options& options, const SeriesTable& table, const std::vector<SplitSeries>& splits,
                   Parts parts, Sides sides, const WeightChoice& weight, const std::string& method) {
    const double lambda = weight.lambda;
    OutputFile csv_file(options.output.empty() ? "-" : options.output);
    // The charts, each written and put in place before the CSV.
    std::vector<std::pair<std::string, std::function<std::string()>>> charts;
    const char* const criterion = weight.criterion != 0 ? weight.criterion_name : nullptr;
    if (!options.plot.empty()) {
        charts.emplace_back(options.plot,
                            [&] { return render_chart(table.texts.front().cells, splits, lambda, criterion, method); });
    }
    if (!options.gain_plot.empty()) {
        // Under a weight from the data, the gain of the first series' weight
        // (of its first group's, with --by), named.
        const SplitSeries& first = splits.front();
        const bool grouped = !first.group_lambdas.empty();
        const double drawn = criterion == nullptr ? lambda : grouped ? first.group_lambdas.front() : first.lambda;
        const std::string source =
            criterion == nullptr ? std::string()
                                 : "(by " + std::string(criterion) + ", of " + printable(first.series->name) +
                                       (grouped ? " of " + printable(table.group_names.front()) : std::string()) + ")";
        charts.emplace_back(options.gain_plot, [=] {
            return render_gain_chart(drawn, weight.per_year, weight.cutoff_period, source);
        });
    }
    std::vector<std::unique_ptr<OutputFile>> chart_files;
    for (const auto& chart : charts) {
        chart_files.push_back(std::make_unique<OutputFile>(chart.first));
    }
    write_result_table(csv_file, table, splits, parts, sides, !splits.empty() && !splits.front().lower.empty());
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

// Each weight the data chose, on standard error: a line for each series (with
// groups, for each series and group).
void say_chosen_weights(const SeriesTable& table, const std::vector<SplitSeries>& splits, const char* criterion) {
    const auto number = [](double value) {
        TextBlock text;
        text.make_room(TextBlock::kNumberBytes);
        text.put_number(value);
        return std::string(text.view());
    };
    // A weight at the search's limit is said in the library's words.
    const auto at_limit = [](bool limit, const std::string& subject, double lambda) {
        if (limit) {
            std::cerr << "trendsplit: warning: " << library_words(TRENDSPLIT_AT_SEARCH_LIMIT, subject, "", lambda)
                      << '\n';
        }
    };
    for (const SplitSeries& split : splits) {
        const std::string name = printable(split.series->name);
        if (!table.grouped()) {
            std::cerr << "trendsplit: lambda by " << criterion << " for " << name << ": " << number(split.lambda)
                      << '\n';
            at_limit(split.lambda_at_limit, name, split.lambda);
        }
        for (std::size_t g = 0; g < split.group_lambdas.size(); ++g) {
            const std::string group = name + " of " + printable(table.group_names[g]);
            std::cerr << "trendsplit: lambda by " << criterion << " for " << group << ": "
                      << number(split.group_lambdas[g]) << '\n';
            at_limit(split.group_at_limit[g] != 0, group, split.group_lambdas[g]);
        }
    }
}

// A weight nobody gave, on standard error, with where it comes from: the
// dates' observations a year, or the default where there are none.
void say_default_weight(const SeriesTable& table, const Options& options, double lambda) {
    TextBlock text;
    text.make_room(TextBlock::kNumberBytes);
    text.put_number(lambda);
    std::cerr << "trendsplit: lambda = " << text.view();
    if (table.per_year > 0.0) {
        text.clear();
        text.put_number(table.per_year);
        std::cerr << ", from the dates: " << text.view() << (table.per_year == 1.0 ? " observation" : " observations")
                  << " a year\n";
    } else {
        std::cerr << ", the default: the " << (options.group_by ? "time axis holds" : "labels are")
                  << " no dates of one kind in date order\n";
    }
}

// A method's facts about each series in the library's words: in full on
// standard error, brief in each chart's title.
void say_facts(const trendsplit_request* request, const SplitParts& results, std::vector<SplitSeries>& splits) {
    const std::uint32_t count = results.facts_per_series;
    for (std::size_t s = 0; s < splits.size() && count > 0; ++s) {
        const double* const facts = results.facts.data() + s * count;
        const std::string name = printable(splits[s].series->name);
        const auto words = [&](bool brief) {
            std::string text(trendsplit_request_describe_facts(request, facts, name.c_str(), brief, nullptr, 0), ' ');
            trendsplit_request_describe_facts(request, facts, name.c_str(), brief, text.data(),
                                              static_cast<std::uint32_t>(text.size() + 1));
            return text;
        };
        const std::string brief = words(true);
        if (!brief.empty()) {
            splits[s].note = ", " + brief;
            std::cerr << "trendsplit: " << words(false) << '\n';
        }
    }
}

// The label of a row of the table, for a message.
std::string row_label(const SeriesTable& table, std::size_t row) {
    TextCursor labels(table, table.texts.front(), row);
    return "the row labelled '" + printable(labels.next()) + "'";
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
    const std::optional<double> level = bands_level(options);
    if (level && options.log.value) {
        throw InputError("--bands gives the band of the trend of the values themselves; not with --log");
    }
    if (options.group_by && !options.plot.empty()) {
        throw InputError("--plot draws the series of a wide table; it cannot draw grouped ones (--by)");
    }
    // The method's settings refused before the file is read.
    const std::unique_ptr<MethodRequest> early = method_request(options, 0.0, weight);
    const bool smoother = !early || early->method == "smoother";
    const SeriesTable table = read_input(options, source);
    clock.lap("read");
    if (!weight.given && table.per_year > 0.0 && smoother) {
        weight = smoothing_weight(options, table.per_year);
        if (!weight.warning.empty()) {
            std::cerr << "trendsplit: warning: " << weight.warning << '\n';
        }
    }
    const std::unique_ptr<MethodRequest> method = method_request(options, table.per_year, weight);
    const double lambda = weight.lambda;
    const Sides sides = !options.one_sided.value ? Sides::two_sided
                        : options.with_two_sided.value ? Sides::both
                                                 : Sides::one_sided;
    SplitParts results;
    std::vector<SplitSeries> splits;
    for (const Series& one : table.series) {
        splits.push_back(SplitSeries{});
        splits.back().series = &one;
    }
    const Parts parts = options.trend_only.value ? Parts::trend_only
                        : options.cycle_only.value ? Parts::cycle_only
                                             : Parts::trend_and_cycle;
    refuse_repeated_names(source, result_header(table, splits, parts, sides, level.has_value()));
    if (table.rows > UINT32_MAX) {
        throw InputError(source + ": more than 4294967295 observations");
    }
    const SplitFailure failure = split_all(table, results, splits, lambda, sides,
                                           options.log.bit | options.one_sided.bit | gaps_option(options),
                                           weight.criterion, level, method.get());
    clock.lap("split");
    if (failure.status == TRENDSPLIT_BAD_LEVEL) {
        throw InputError(library_words(failure.status, "--bands", "", *level));
    }
    if (weight.criterion != 0 && !failure) {
        say_chosen_weights(table, splits, weight.criterion_name);
    }
    if (!weight.given && weight.criterion == 0 && !failure && smoother) {
        say_default_weight(table, options, lambda);
    }
    if (method && !failure) {
        std::cerr << "trendsplit: " << request_words(method->two_sided.get(), TRENDSPLIT_OK, nullptr, "", "", 0.0)
                  << '\n';
        say_facts(method->two_sided.get(), results, splits);
    }
    if (failure.overflow) {
        throw InputError(describe_series(source, table, failure) +
                         ": its trend or cycle overflows double precision (the values are too large); "
                         "scale the series down");
    }
    if (failure.status == TRENDSPLIT_GAPS_ONE_SIDED) {
        throw InputError(library_words(failure.status, describe_series(source, table, failure), "", 0.0));
    }
    if (failure.status == TRENDSPLIT_NOT_FINITE) {
        // Only a missing cell can be refused here: the reading refused every
        // other cell that is not a finite number.
        throw InputError(missing_inside(source, table, *failure.series, failure.group, failure.row));
    }
    if (failure.status == TRENDSPLIT_NOT_POSITIVE || failure.status == TRENDSPLIT_UNDETERMINED) {
        throw InputError(library_words(failure.status, describe_series(source, table, failure),
                                       row_label(table, failure.row), failure.series->values[failure.row]));
    }
    if (failure.status == TRENDSPLIT_TOO_FEW_ROWS || failure.status == TRENDSPLIT_COLLINEAR ||
        failure.status == TRENDSPLIT_CONFLICT) {
        throw InputError(request_words(method->two_sided.get(), failure.status, failure.failed,
                                       describe_series(source, table, failure), "", 0.0));
    }
    if (failure) {
        std::cerr << "trendsplit: "
                  << library_words(failure.status, describe_series(source, table, failure), "",
                                   failure.status == TRENDSPLIT_TOO_SHORT ? static_cast<double>(failure.row) : lambda)
                  << '\n';
        return failure.status == TRENDSPLIT_ZERO_PIVOT || failure.status == TRENDSPLIT_TOO_SHORT ? kBadInput
                                                                                                 : kFailure;
    }
    write_outputs(options, table, splits, parts, sides, weight,
                  method && !smoother ? request_words(method->two_sided.get(), TRENDSPLIT_OK, nullptr, "", "", 0.0)
                                      : std::string());
    clock.lap("write");
    return kSuccess;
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
