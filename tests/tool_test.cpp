// The command-line tool, run as a user runs it: its CSV output is checked
// against the library's own results bit for bit and against the dense
// extended-precision solve; bad input must give exit status 2, a message
// naming the line, and no output file.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "loaded_library.hpp"
#include "core/portable_math.hpp"
#include "reference.hpp"
#include "trendsplit_companion.h"

namespace fs = std::filesystem;

namespace {

// Holds the exit status of the shell command, or -1 when it did not end by exiting (killed by a
// signal), together with its standard output and error as read back from their capture files.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Overwrites the file with the exact bytes, embedded NUL bytes included, since the string carries
// its own length and binary mode translates no line ends.
void write_file(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Wraps a word in single quotes for the POSIX shell, each quote inside becoming '\'' (close,
// escaped quote, reopen): it's becomes 'it'\''s'. Every word built into a command goes through
// here, so spaces, quotes and shell characters reach the tool unchanged.
std::string shell_quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Gives each test its own fresh temporary directory. run captures the tool's streams into files
// there, path names files inside it, and files lists what the tool left behind, so checks for
// stray outputs see only this test's work.
class ToolTest : public testing::Test {
protected:
    // mkdtemp fills in the XXXXXX of the pattern in place, hence the writable string; if it fails,
    // the test stops before dir_ is set.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "trendsplit-tool-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    // Removes the directory with everything the tool or the test wrote into it.
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the tool with `arguments`, standard input from `input_file` if
    // given.
    ToolRun run(const std::vector<std::string>& arguments, const std::string& input_file = "") const {
        // A bound on the time, so that a hang fails the test instead of stalling it.
        std::string command = "timeout 120 " + shell_quote(TRENDSPLIT_TOOL_PATH);
        // Each argument is quoted on its own, so it stays one word however many spaces or quotes
        // it holds.
        for (const std::string& argument : arguments) {
            command += " " + shell_quote(argument);
        }
        // Without an input file, standard input is /dev/null, so a tool that reads it sees end of
        // input at once instead of waiting.
        command += " < " + shell_quote(input_file.empty() ? "/dev/null" : input_file);
        command += " > " + shell_quote((dir_ / "stdout").string()) + " 2> " + shell_quote((dir_ / "stderr").string());
        // std::system returns a wait status. WIFEXITED is false when the shell was killed by a
        // signal, which gives -1; the timeout, when it fires, exits normally with a status of its
        // own.
        const int raw = std::system(command.c_str());
        // Both capture files are rewritten by the redirections of each run, so the text read back
        // is this run's.
        return ToolRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(dir_ / "stdout"), read_file(dir_ / "stderr")};
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Runs the tool on in.csv with `arguments`, writing out.csv and out.svg.
    // The tool run on in.csv writing out.csv and, for a wide table (no
    // --by: grouped series are not drawn), the chart out.svg.
    ToolRun run_writing_files(std::vector<std::string> arguments) const {
        // Only an argument that is exactly --by counts as grouping here.
        const bool grouped = std::find(arguments.begin(), arguments.end(), "--by") != arguments.end();
        for (const std::string& extra : {std::string("-o"), path("out.csv")}) {
            arguments.push_back(extra);
        }
        if (!grouped) {
            // The chart is asked for only without --by, since the tool refuses a chart of grouped
            // series (a grouped run with --plot must exit 2 in GroupsOfALongTableAreSplitAlone).
            arguments.insert(arguments.end(), {"--plot", path("out.svg")});
        }
        // The input file goes last, after every option.
        arguments.push_back(path("in.csv"));
        return run(arguments);
    }

    // Lists the directory in the order the file system gives, leaving out the two capture files;
    // callers compare the list with at most one name or sort it first.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            if (name != "stdout" && name != "stderr") {
                names.push_back(name);
            }
        }
        return names;
    }

    // The test's temporary directory, set in SetUp and removed in TearDown.
    fs::path dir_;
};

// A CSV table as header names and columns of text.
struct Table {
    // Field texts of the header line, searched by column for a name.
    std::vector<std::string> header;
    // One vector of field texts for each line after the header; a row may be shorter or longer
    // than the header.
    std::vector<std::vector<std::string>> rows;
    // Reads the first column with that name as doubles. A name not in the header leaves c past the
    // end, so every value is NaN, and an empty or unreadable cell keeps NaN too, since from_chars
    // leaves the value untouched when it fails: the empty trend cell of a missing row reads as
    // NaN.
    std::vector<double> column(const std::string& name) const {
        std::size_t c = 0;
        while (c < header.size() && header[c] != name) {
            ++c;
        }
        std::vector<double> values;
        for (const auto& row : rows) {
            double value = std::numeric_limits<double>::quiet_NaN();
            if (c < row.size()) {
                std::from_chars(row[c].data(), row[c].data() + row[c].size(), value);
            }
            values.push_back(value);
        }
        return values;
    }
};

// Splits CSV whose quoted fields hold no quotes and no line breaks, as the
// tool writes for these inputs.
Table parse_plain_csv(const std::string& text) {
    // Parses line by line: a double quote toggles quoting and is dropped, a comma outside quotes
    // starts a new field, and any other character is appended. The first line becomes the header
    // and each later line a row, so a line break inside quotes would split a record.
    Table table;
    std::istringstream lines(text);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        // Drops a CR before the line end, so output written with CRLF parses as output written
        // with LF.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Starting with one empty field makes an empty line one empty field, and a trailing comma
        // a final empty field: a, becomes a and an empty field.
        std::vector<std::string> fields(1);
        bool quoted = false;
        for (char c : line) {
            if (c == '"') {
                quoted = !quoted;
            } else if (c == ',' && !quoted) {
                fields.emplace_back();
            } else {
                fields.back() += c;
            }
        }
        (first ? table.header : table.rows.emplace_back()) = fields;
        first = false;
    }
    return table;
}

// to_chars with no format or precision writes the shortest text that reads back to the same
// double: 0.1 gives 0.1 and 1.0 / 3.0 gives 0.3333333333333333. Any double written this way fits
// in 32 characters.
std::string format(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

// Calls the library directly with a fresh output of the same length. A status other than OK is
// recorded as a failure, yet the array is still returned, so the checks that follow report too.
std::vector<double> library_result(const std::vector<double>& y, double lambda, int want_trend) {
    std::vector<double> out(y.size());
    EXPECT_EQ(trendsplit_symbol()(y.data(), static_cast<std::uint32_t>(y.size()), lambda, out.data(), want_trend),
              TRENDSPLIT_OK);
    return out;
}

// TRENDSPLIT_DATA_DIR is a string macro that the compiler joins with the file name.
const std::string kGdpFile = TRENDSPLIT_DATA_DIR "/us-real-gdp-quarterly.csv";

// The tool's CSV of the GDP file is checked three ways. The series column reads back to the bits
// of the data, trend and cycle equal the library's calls bit for bit, and the trend lies within a
// tolerance of the dense extended-precision solve.
TEST_F(ToolTest, GdpSeriesMatchesLibraryAndDenseSolve) {
    const ToolRun result = run({"--lambda", "1600", kGdpFile});
    ASSERT_EQ(result.status, 0) << result.err;
    const Table table = parse_plain_csv(result.out);
    ASSERT_EQ(table.header, (std::vector<std::string>{"quarter", "real_gdp", "trend", "cycle"}));
    // 203 rows: quarterly from 1959Q1 to 2009Q3, fifty years of four quarters plus three.
    ASSERT_EQ(table.rows.size(), 203u);
    EXPECT_EQ(table.rows.front().front(), "1959Q1");
    EXPECT_EQ(table.rows.back().front(), "2009Q3");

    const std::vector<double> y = reference::gdp_series();
    EXPECT_TRUE(reference::same_bits(table.column("real_gdp"), y));
    const std::vector<double> trend = table.column("trend");
    EXPECT_TRUE(reference::same_bits(trend, library_result(y, 1600.0, 1)));
    EXPECT_TRUE(reference::same_bits(table.column("cycle"), library_result(y, 1600.0, 0)));

    const std::vector<long double> expected = reference::dense_trend(y, 1600.0);
    // 1 + 16 lambda is the largest absolute row sum of the band matrix (6 lambda + 1 on the
    // diagonal, 4 lambda twice and lambda twice). For lambda = 1600 it is 25601, so the bound is 4
    // eps times 25601 times the largest |y|.
    const double tolerance = 4.0 * std::numeric_limits<double>::epsilon() * (1.0 + 16.0 * 1600.0) * reference::max_abs(y);
    for (std::size_t i = 0; i < y.size(); ++i) {
        EXPECT_NEAR(static_cast<long double>(trend[i]), expected[i], tolerance) << "row " << i;
    }
}

// The argument - reads standard input; given the same bytes, it must write exactly what the file
// argument writes.
TEST_F(ToolTest, StandardInputEqualsFileInput) {
    const ToolRun from_file = run({kGdpFile});
    const ToolRun from_input = run({"-"}, kGdpFile);
    ASSERT_EQ(from_file.status, 0);
    ASSERT_EQ(from_input.status, 0) << from_input.err;
    EXPECT_EQ(from_input.out, from_file.out);
}

// A streamed input is read as it arrives: a record cut between two writes
// reads as if it came whole, and a fault early in the stream ends the tool
// without waiting for the writer to finish.
TEST_F(ToolTest, StreamedInputIsReadAsItArrives) {
    const ToolRun from_file = run({kGdpFile});
    // The quoted tool path and data file, reused in each piped command.
    const std::string tool = shell_quote(TRENDSPLIT_TOOL_PATH), gdp = shell_quote(kGdpFile);
    // Runs a writer's shell commands into the tool's standard input through a pipe. The 20 s
    // timeout applies to the tool alone, and its streams are captured as run captures them.
    const auto piped = [&](const std::string& writer) {
        const std::string command = "(" + writer + ") | timeout 20 " + tool + " - > " + shell_quote(path("stdout")) +
                                    " 2> " + shell_quote(path("stderr"));
        const int raw = std::system(command.c_str());
        return ToolRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(path("stdout")), read_file(path("stderr"))};
    };
    // The first 100 bytes, then after a pause the rest: tail -c +101 starts at byte 101, so the
    // two pieces join to the whole file.
    const ToolRun in_pieces = piped("head -c 100 " + gdp + "; sleep 0.3; tail -c +101 " + gdp);
    ASSERT_EQ(in_pieces.status, 0) << in_pieces.err;
    EXPECT_EQ(in_pieces.out, from_file.out);
    // The writer goes on writing blank lines (which are no rows) until the
    // tool has gone; the tool's timeout is 20 s.
    const ToolRun refused = piped("printf 'q,v\\nQ0,1\\nQ1,x\\n'; while echo; do sleep 0.1; done");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("<stdin>:3: column 2 (v): 'x' is not a finite number"), std::string::npos)
        << refused.err;
}

// A label holding a line break of any kind (a lone CR too) is written quoted,
// so that its row stays one record.
TEST_F(ToolTest, LabelsHoldingLineBreaksStayQuoted) {
    // The first three labels hold CR, LF and CRLF. Three plain ones bring the series to six
    // points, the fewest the tool accepts (a column of five is refused in
    // BadInputIsRefusedWithoutOutput).
    const std::vector<std::string> labels = {"a\rb", "c\nd", "e\r\nf", "g", "h", "i"};
    std::string csv = "t,v\n";
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // Each label is quoted in the input, so the line breaks inside it belong to the field; the
        // values are i squared.
        csv += "\"" + labels[i] + "\"," + std::to_string(i * i) + "\n";
    }
    write_file(path("in.csv"), csv);
    const ToolRun result = run({path("in.csv")});
    ASSERT_EQ(result.status, 0) << result.err;
    // Only the three labels with breaks are checked: each must start a record right after a
    // newline, wrapped in quotes and followed by a comma.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NE(result.out.find("\n\"" + labels[i] + "\","), std::string::npos) << i;
    }
}

// Labels that need quotes come back quoted; each value column is followed by
// the parts asked for, each equal to the library's own result.
TEST_F(ToolTest, SeveralColumnsAndParts) {
    // CRLF line ends throughout. The period label holds a comma, so it is quoted; note holds only
    // x, so it is no series.
    std::string csv = "period,a,note,b\r\n";
    const std::vector<double> a = reference::wavy_series(12, 1), b = reference::wavy_series(12, 2);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // std::to_string writes six decimals, so the file holds a and b rounded; the expected
        // values below are read back from this text, not taken from a and b.
        csv += "\"P," + std::to_string(i) + "\"," + std::to_string(a[i]) + ",x," + std::to_string(b[i]) + "\r\n";
    }
    write_file(path("in.csv"), csv);
    // The input parsed in the same way, so that series values compare with what the tool read.
    const Table input = parse_plain_csv(csv);

    // Each case gives options and the header they must produce. By default every numeric column
    // appears in file order with name_trend and name_cycle after it; --column takes a name or a
    // 1-based number (2 is a, 4 is b) in the order given; a single chosen column gets plain trend
    // and cycle; --trend-only and --cycle-only drop the other part.
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> header;
    } cases[] = {
        {{}, {"period", "a", "a_trend", "a_cycle", "b", "b_trend", "b_cycle"}},
        {{"--column", "b", "--column", "2"}, {"period", "b", "b_trend", "b_cycle", "a", "a_trend", "a_cycle"}},
        {{"--column", "4"}, {"period", "b", "trend", "cycle"}},
        {{"--trend-only"}, {"period", "a", "a_trend", "b", "b_trend"}},
        {{"--cycle-only", "-c", "a"}, {"period", "a", "cycle"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back(path("in.csv"));
        const ToolRun result = run(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        // The first data row's label must come back quoted, since it holds a comma.
        EXPECT_NE(result.out.find("\n\"P,0\","), std::string::npos);
        const Table output = parse_plain_csv(result.out);
        ASSERT_EQ(output.header, c.header);
        // The last plain series column seen. Each trend and cycle column is checked against it,
        // which relies on each part following its own series in the header.
        std::string series;
        for (std::size_t k = 1; k < c.header.size(); ++k) {
            const std::string& name = c.header[k];
            // A suffix test, so both a_trend and a bare trend count.
            const bool is_trend = name.size() >= 5 && name.compare(name.size() - 5, 5, "trend") == 0;
            const bool is_cycle = name.size() >= 5 && name.compare(name.size() - 5, 5, "cycle") == 0;
            if (!is_trend && !is_cycle) {
                series = name;
                EXPECT_TRUE(reference::same_bits(output.column(name), input.column(name))) << name;
            } else {
                // Labels such as P,0 are no dates, so the default weight 1600 applies.
                const std::vector<double> expected = library_result(input.column(series), 1600.0, is_trend ? 1 : 0);
                EXPECT_TRUE(reference::same_bits(output.column(name), expected)) << name;
            }
        }
    }
}

// Each frequency f gives 1600 times (f / 4) to the fourth power: 1 gives 6.25, 12 gives 129600,
// and 52 gives 1600 times 13 to the fourth, 45697600.
TEST_F(ToolTest, FrequencySetsTheWeight) {
    const std::vector<double> y = reference::gdp_series();
    const struct {
        const char* frequency;
        double lambda;
    } cases[] = {{"1", 6.25}, {"4", 1600.0}, {"12", 129600.0}, {"52", 45697600.0}};
    for (const auto& c : cases) {
        const ToolRun result = run({"--frequency", c.frequency, "--trend-only", kGdpFile});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(reference::same_bits(parse_plain_csv(result.out).column("trend"), library_result(y, c.lambda, 1)))
            << "--frequency " << c.frequency;
    }
}

// --lambda gcv|reml: each series split under the weight the library's search
// gives its own span, said on standard error, bit for bit the call with that
// weight; --bands: the library's band of that trend, after the trend.
TEST_F(ToolTest, WeightFromTheDataAndBands) {
    const std::vector<double> y = reference::gdp_series();
    const auto n = static_cast<std::uint32_t>(y.size());
    // Each criterion's name on the command line, paired with its library constant, run in turn.
    for (const auto& [name, criterion] : {std::pair{"gcv", TRENDSPLIT_GCV}, std::pair{"reml", TRENDSPLIT_REML}}) {
        double lambda = 0.0;
        // The library's own search over the whole GDP series gives the weight the tool must report
        // and use.
        ASSERT_EQ(trendsplit_choose_lambda(y.data(), nullptr, n, 0, criterion, &lambda, nullptr, nullptr, 0, nullptr),
                  TRENDSPLIT_OK);
        const ToolRun result = run({"--lambda", name, "--bands", "0.9", kGdpFile});
        ASSERT_EQ(result.status, 0) << result.err;
        // Standard error holds exactly one line, naming the criterion, the series and the weight
        // in its shortest form.
        EXPECT_EQ(result.err, std::string("trendsplit: lambda by ") + name + " for real_gdp: " + format(lambda) + "\n");
        const Table table = parse_plain_csv(result.out);
        EXPECT_EQ(table.header, (std::vector<std::string>{"quarter", "real_gdp", "trend", "trend_lower", "trend_upper",
                                                         "cycle"}));
        // The trend is the plain call under the chosen weight, bit for bit.
        EXPECT_TRUE(reference::same_bits(table.column("trend"), library_result(y, lambda, 1)));
        std::vector<double> lower(n), upper(n);
        // Level 0.9, as on the command line; the band columns must equal these arrays.
        ASSERT_EQ(trendsplit_bands(y.data(), nullptr, n, lambda, 0, 0.9, lower.data(), upper.data(), nullptr, 0,
                                   nullptr),
                  TRENDSPLIT_OK);
        EXPECT_TRUE(reference::same_bits(table.column("trend_lower"), lower));
        EXPECT_TRUE(reference::same_bits(table.column("trend_upper"), upper));
    }
    // Each refusal must give exit status 2, exactly this text on standard error and nothing on
    // standard output.
    const struct {
        std::vector<std::string> arguments;
        const char* words;
    } refusals[] = {
        {{"--bands", "1"}, "trendsplit: --bands must be above 0 and at most 0.999999; got 1\n"},
        {{"--bands", "x"}, "trendsplit: --bands must be a real number, got 'x'\n"},
        {{"--bands", "0.9", "--log"},
         "trendsplit: --bands gives the band of the trend of the values themselves; not with --log\n"},
        {{"--lambda", "gcv", "--frequency", "4"},
         "trendsplit: choose the weight one way: --lambda, --frequency or --cutoff-period, not --lambda and "
         "--frequency\n"},
    };
    for (const auto& refusal : refusals) {
        std::vector<std::string> arguments = refusal.arguments;
        arguments.push_back(kGdpFile);
        const ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, refusal.words);
        EXPECT_EQ(result.out, "");
    }
    // A long file: each group of each series its own weight, said by group.
    std::string text = "id,t,v\n";
    std::vector<double> doubled;
    for (std::size_t i = 0; i < y.size(); ++i) {
        doubled.push_back(y[i] * 2.0 + static_cast<double>(i % 7));
        // format writes the shortest round-trip text, so the tool reads exactly y[i] and
        // doubled[i].
        text += "a," + std::to_string(i) + "," + format(y[i]) + "\nb," + std::to_string(i) + "," +
                format(doubled.back()) + "\n";
    }
    write_file(path("long.csv"), text);
    const ToolRun result = run({"--by", "id", "--lambda", "gcv", "--bands", "0.9", path("long.csv")});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string said;
    const Table table = parse_plain_csv(result.out);
    // Each group's name, paired with a pointer to the series its rows hold.
    for (const auto& [group, series] : {std::pair<const char*, const std::vector<double>*>{"a", &y}, {"b", &doubled}}) {
        double lambda = 0.0;
        // Each group's weight is the library's choice over that group's values alone.
        ASSERT_EQ(trendsplit_choose_lambda(series->data(), nullptr, n, 0, TRENDSPLIT_GCV, &lambda, nullptr, nullptr, 0,
                                           nullptr),
                  TRENDSPLIT_OK);
        // The messages are expected in group order, a before b, each naming the column v and its
        // group.
        said += std::string("trendsplit: lambda by gcv for v of ") + group + ": " + format(lambda) + "\n";
        std::vector<double> trend, lower(n), upper(n);
        const std::vector<double> all = table.column("trend"), all_lower = table.column("trend_lower");
        // Gathers the group's trend values in file order, which is also their time order here.
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            if (table.rows[r][0] == group) {
                trend.push_back(all[r]);
                lower[trend.size() - 1] = all_lower[r];
            }
        }
        EXPECT_TRUE(reference::same_bits(trend, library_result(*series, lambda, 1))) << group;
        std::vector<double> want_lower(n), want_upper(n);
        ASSERT_EQ(trendsplit_bands(series->data(), nullptr, n, lambda, 0, 0.9, want_lower.data(), want_upper.data(),
                                   nullptr, 0, nullptr),
                  TRENDSPLIT_OK);
        EXPECT_TRUE(reference::same_bits(lower, want_lower)) << group;
    }
    // Nothing else may be printed: just the two lines, in that order.
    EXPECT_EQ(result.err, said);
    // A weight at the search's limit: the split under it, and a warning, in
    // each group where it is so.
    std::string squares = "id,t,v\n";
    std::vector<double> square_values;
    for (int i = 0; i < 30; ++i) {
        square_values.push_back(i * i);
        squares += "a," + std::to_string(i) + "," + std::to_string(i * i) + "\nb," + std::to_string(i) + "," +
                   format(y[static_cast<std::size_t>(i)]) + "\n";
    }
    write_file(path("squares.csv"), squares);
    const ToolRun limit = run({"--by", "id", "--lambda", "reml", "--trend-only", path("squares.csv")});
    ASSERT_EQ(limit.status, 0) << limit.err;
    double lambda = 0.0;
    // On these squares the library's REML search ends at its limit and says so by this status.
    ASSERT_EQ(trendsplit_choose_lambda(square_values.data(), nullptr, 30, 0, TRENDSPLIT_REML, &lambda, nullptr,
                                       nullptr, 0, nullptr),
              TRENDSPLIT_AT_SEARCH_LIMIT);
    // For group a the tool must print the weight line and then a warning naming the group and the
    // weight.
    EXPECT_NE(limit.err.find("trendsplit: lambda by reml for v of a: " + format(lambda) +
                             "\ntrendsplit: warning: v of a: the weight the data choose, 5.9604644775390625e-08, is "
                             "at the search's limit"),
              std::string::npos)
        << limit.err;
    // No warning may name group b.
    EXPECT_EQ(limit.err.find("warning: v of b"), std::string::npos) << limit.err;
}

// With no weight given, the dates of the label column (or, with --by, of the
// time axis) choose it by the fourth-power rule, as a series' own frequency
// does in Python and R; labels that are not all dates of one kind give 1600
// (a time axis under --by of several kinds is refused).
TEST_F(ToolTest, DatesChooseTheDefaultWeight) {
    // 24 points: two years of months, six years of quarters, 24 years or 24 days.
    const std::vector<double> y = reference::wavy_series(24, 4);
    // Builds the i-th label of each kind; i % 12 < 9 picks the months 1 to 9, which get a leading
    // zero.
    const auto label = [](const char* kind, std::size_t i) {
        const std::string kinds = kind;
        if (kinds == "years") return std::to_string(1990 + i);
        if (kinds == "quarters") return std::to_string(1990 + i / 4) + "Q" + std::to_string(i % 4 + 1);
        if (kinds == "months") return std::to_string(1990 + i / 12) + "-" + (i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1);
        if (kinds == "months with M") return std::to_string(1990 + i / 12) + "M" + (i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1);
        if (kinds == "days") return "1990-01-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1);
        if (kinds == "months with a day") {
            return std::to_string(1990 + i / 12) + "-" + (i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "-01";
        }
        // Walks the month lengths of 1990, February with 28 days: i = 5 is day 35, and taking off
        // January's 31 leaves day 4 of February, 1990-02-05.
        if (kinds == "weeks") {  // Mondays from 1990-01-01, seven days apart
            const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            int month = 0, day = static_cast<int>(7 * i);
            while (day >= lengths[month]) {
                day -= lengths[month++];
            }
            return "1990-" + std::string(month < 9 ? "0" : "") + std::to_string(month + 1) + "-" +
                   (day < 9 ? "0" : "") + std::to_string(day + 1);
        }
        // i = 0, 1 and 2 give 1000, 8919 and 7838: four-digit numbers that may read as years but
        // stand in no order.
        if (kinds == "ids") return std::to_string(1000 + (i * 7919) % 9000);  // four digits in no order
        // Years, except at i = 3, where the quarter 1993Q1 takes 1993's place, so the dates stay
        // in order but are of two kinds.
        return i == 3 ? std::string("1993Q1") : std::to_string(1990 + i);  // mixed, in date order
    };
    // What is said of a weight nobody gave (the time axis, under --by).
    const char* const from_years = "trendsplit: lambda = 6.25, from the dates: 1 observation a year\n";
    const char* const from_quarters = "trendsplit: lambda = 1600, from the dates: 4 observations a year\n";
    const char* const from_months = "trendsplit: lambda = 129600, from the dates: 12 observations a year\n";
    const char* const no_dates = "trendsplit: lambda = 1600, the default: the labels are no dates of one kind in "
                                 "date order\n";
    // Each case holds the label kind, extra options, the weight the trend must be computed with
    // and the exact standard error text. For weeks, 52 observations a year give 1600 times 13 to
    // the fourth, with a warning line before the lambda line; a weight given by --lambda or
    // --frequency prints nothing.
    const struct {
        const char* kind;
        std::vector<std::string> options;
        double lambda;
        const char* said;
    } cases[] = {{"years", {}, 6.25, from_years},
                 {"quarters", {}, 1600.0, from_quarters},
                 {"months", {}, 129600.0, from_months},
                 {"months with M", {}, 129600.0, from_months},
                 {"months with a day", {}, 129600.0, from_months},
                 {"weeks", {}, 1600.0 * 13.0 * 13.0 * 13.0 * 13.0,
                  "trendsplit: warning: the series has 52 observations per year, whose weight 45697600 leaves about "
                  "6 significant digits of the trend; give --cutoff-period (the period, in observations, at which "
                  "trend and cycle part) for a lighter weight\ntrendsplit: lambda = 45697600, from the dates: 52 "
                  "observations a year\n"},
                 {"days", {}, 1600.0, no_dates},
                 {"mixed", {}, 1600.0, no_dates},
                 {"ids", {}, 1600.0, no_dates},
                 {"months", {"--lambda", "100"}, 100.0, ""},
                 {"months", {"--frequency", "4"}, 1600.0, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The same labels and values go into a wide file and, under group a, into a long file.
        std::string wide = "date,v\n", long_table = "id,date,v\n";
        for (std::size_t i = 0; i < y.size(); ++i) {
            wide += label(c.kind, i) + "," + format(y[i]) + "\n";
            long_table += "a," + label(c.kind, i) + "," + format(y[i]) + "\n";
        }
        write_file(path("wide.csv"), wide);
        write_file(path("long.csv"), long_table);
        // Each case runs twice: wide, with the label column as the dates, and grouped, with the
        // date column as the time axis.
        for (const bool grouped : {false, true}) {
            std::vector<std::string> arguments = c.options;
            arguments.insert(arguments.end(), {"--trend-only", path(grouped ? "long.csv" : "wide.csv")});
            if (grouped) {
                arguments.insert(arguments.begin(), {"--by", "id"});
            }
            const ToolRun result = run(arguments);
            if (grouped && std::string(c.kind) == "ids") {
                continue;  // a time axis is sorted: these are years, far apart
            }
            if (grouped && std::string(c.kind) == "mixed") {
                // A time axis of several forms is refused at the first odd cell.
                EXPECT_EQ(result.status, 2);
                EXPECT_NE(result.err.find("long.csv:5: column 2 (date) (group 'a'): '1993Q1' is not a year"),
                          std::string::npos)
                    << result.err;
                continue;
            }
            ASSERT_EQ(result.status, 0) << result.err;
            std::string said = c.said;
            // Grouped, the default's reason names the time axis instead of the labels.
            if (grouped && said == no_dates) {
                said = "trendsplit: lambda = 1600, the default: the time axis holds no dates of one kind in date "
                       "order\n";
            }
            EXPECT_EQ(result.err, said);
            // Whatever chose it, the trend is the library's under the case's weight.
            EXPECT_TRUE(reference::same_bits(parse_plain_csv(result.out).column("trend"), library_result(y, c.lambda, 1)))
                << (grouped ? "--by" : "wide");
        }
    }
}

// The weight from a cut-off period is the companion's, bit for bit, as in
// every front end; --log splits the logarithm and writes the cycle in percent.
TEST_F(ToolTest, CutoffPeriodAndLogarithm) {
    const std::vector<double> y = reference::gdp_series();
    // Periods of 40, 32 and 8 observations. The tool's weight must be trendsplit_cutoff_weight's
    // bit for bit, which the trend it produces shows.
    for (const double period : {40.0, 32.0, 8.0}) {
        const ToolRun result = run({"--cutoff-period", format(period), "--trend-only", kGdpFile});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(reference::same_bits(parse_plain_csv(result.out).column("trend"),
                                         library_result(y, trendsplit_cutoff_weight(period), 1)))
            << period;
    }
    // portable_log is the library's own logarithm, so these are the very bits the tool splits.
    std::vector<double> logs;
    for (const double value : y) {
        logs.push_back(trendsplit_internal::portable_log(value));
    }
    const std::vector<double> trend_of_logs = library_result(logs, 1600.0, 1);
    // Under --log the series column holds the values as read, trend is the exponential of the
    // trend of the logs, and cycle is 100 times the gap in logs, each through the portable
    // functions.
    const ToolRun logged = run({"--log", kGdpFile});
    ASSERT_EQ(logged.status, 0) << logged.err;
    const Table table = parse_plain_csv(logged.out);
    EXPECT_TRUE(reference::same_bits(table.column("real_gdp"), y));
    for (std::size_t i = 0; i < y.size(); ++i) {
        EXPECT_TRUE(reference::same_bits(table.column("trend")[i], trendsplit_internal::portable_exp(trend_of_logs[i]))) << i;
        EXPECT_TRUE(reference::same_bits(table.column("cycle")[i], (logs[i] - trend_of_logs[i]) * 100.0)) << i;
    }
}

// The one-sided trend: at each date from the sixth on, the last value of the
// library's trend of the observations up to it; nothing before.
TEST_F(ToolTest, OneSidedTrendIsTheLastValueOfEachPrefix) {
    const std::vector<double> y = reference::gdp_series();
    // Entries before index 5 stay NaN. For each m from 6, index m - 1 takes the last value of the
    // trend of the first m points, six being the fewest the library splits, so the first value
    // checked is at index 5.
    std::vector<double> expected(y.size(), std::numeric_limits<double>::quiet_NaN());
    for (std::size_t m = 6; m <= y.size(); ++m) {
        expected[m - 1] = library_result({y.begin(), y.begin() + static_cast<std::ptrdiff_t>(m)}, 1600.0, 1)[m - 1];
    }
    // Checks a table of one-sided results against expected; rows before index 5 must have empty
    // trend and cycle cells, fields 2 and 3.
    const auto check = [&](const Table& table, const std::string& trend, const std::string& cycle) {
        ASSERT_EQ(table.rows.size(), y.size());
        const std::vector<double> got = table.column(trend), got_cycle = table.column(cycle);
        for (std::size_t t = 0; t < y.size(); ++t) {
            if (t < 5) {
                EXPECT_TRUE(table.rows[t][2].empty() && table.rows[t][3].empty()) << "date " << t;
            } else {
                EXPECT_TRUE(reference::same_bits(got[t], expected[t])) << "date " << t;
                // The cycle is the value less the one-sided trend at the same date.
                EXPECT_TRUE(reference::same_bits(got_cycle[t], y[t] - expected[t])) << "date " << t;
            }
        }
    };
    const ToolRun alone = run({"--one-sided", kGdpFile});
    ASSERT_EQ(alone.status, 0) << alone.err;
    const Table table = parse_plain_csv(alone.out);
    EXPECT_EQ(table.header, (std::vector<std::string>{"quarter", "real_gdp", "trend", "cycle"}));
    check(table, "trend", "cycle");

    // With --with-two-sided the two-sided parts keep the names trend and cycle, and the one-sided
    // parts follow under their own names.
    const ToolRun both = run({"--one-sided", "--with-two-sided", kGdpFile});
    ASSERT_EQ(both.status, 0) << both.err;
    const Table with_two_sided = parse_plain_csv(both.out);
    EXPECT_EQ(with_two_sided.header, (std::vector<std::string>{"quarter", "real_gdp", "trend", "cycle",
                                                               "one_sided_trend", "one_sided_cycle"}));
    EXPECT_TRUE(reference::same_bits(with_two_sided.column("trend"), library_result(y, 1600.0, 1)));
    EXPECT_TRUE(reference::same_bits(with_two_sided.column("cycle"), library_result(y, 1600.0, 0)));
    const std::vector<double> one_sided = with_two_sided.column("one_sided_trend");
    const std::vector<double> one_sided_cycle = with_two_sided.column("one_sided_cycle");
    for (std::size_t t = 5; t < y.size(); ++t) {
        EXPECT_TRUE(reference::same_bits(one_sided[t], expected[t])) << "date " << t;
        EXPECT_TRUE(reference::same_bits(one_sided_cycle[t], y[t] - expected[t])) << "date " << t;
    }
    // --with-two-sided without --one-sided is refused as a usage error.
    EXPECT_EQ(run({"--with-two-sided", kGdpFile}).status, 2);
}

// Each bad input: exit status 2, a message naming the file and line, and
// neither the output file nor a temporary file left behind.
TEST_F(ToolTest, BadInputIsRefusedWithoutOutput) {
    const std::string header = "quarter,gdp\n";
    std::string good_rows;
    for (int i = 0; i < 8; ++i) {
        good_rows += "Q" + std::to_string(i) + "," + std::to_string(100 + i * i) + "\n";
    }
    const struct {
        const char* name;
        std::string content;
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {"non-numeric cell", header + good_rows + "Q8,abc\n", {}, "in.csv:10: column 2 (gdp): 'abc' is not a finite number"},
        // Of several bad cells, the first in the file's order is named: the
        // earlier of one column's, the leftmost of one row's.
        {"two bad cells of one column", header + "Q0,1\nQ1,x\nQ2,y\n" + good_rows, {},
         "in.csv:3: column 2 (gdp): 'x' is not a finite number"},
        {"two bad cells on one row", "quarter,a,b\n" + std::string("Q0,1,1\nQ1,x,y\nQ2,3,3\n"), {},
         "in.csv:3: column 2 (a): 'x' is not a finite number"},
        // A series that starts late: its gap is named on its own line, the
        // weight chosen from the data or given.
        {"gap in a series that starts late, weight from the data",
         "quarter,a,b\n" + std::string("Q0,1,\nQ1,2,\nQ2,3,1\nQ3,4,2\nQ4,5,\nQ5,6,4\nQ6,7,5\nQ7,8,6\nQ8,9,7\n"),
         {"--lambda", "gcv"}, "in.csv:6: column 3 (b): the empty cell is NaN inside its values"},
        {"empty cell between values", header + "Q0,1\nQ1,\n" + good_rows, {},
         "in.csv:3: column 2 (gdp): the empty cell is NaN inside its values (only leading and trailing missing values are not data)"},
        {"infinite value", header + good_rows + "Q8,inf\n", {}, "in.csv:10: column 2 (gdp): the cell 'inf' is Inf inside its values"},
        {"ragged row", header + "Q0,100\nQ9,1,2\n" + good_rows, {}, "in.csv:3: the row has 3 fields, the header has 2"},
        {"missing column", header + good_rows, {"--column", "gnp"}, "in.csv:1: no column named 'gnp'"},
        {"label column", header + good_rows, {"--column", "1"}, "in.csv:1: column 1 (quarter) holds the labels"},
        {"too short", header + "Q0,1\nQ1,2\nQ2,3\nQ3,4\nQ4,5\n", {}, "column 2 (gdp) has 5 observations; at least 6 are needed"},
        {"unterminated quote", header + good_rows + "\"Q8,1\n", {}, "in.csv:10: malformed CSV"},
        {"empty input", "", {}, "in.csv: no header row"},
        {"UTF-16 text", std::string("\xFF\xFEq\0,\0g\0\n\0", 10), {},
         "in.csv: this is UTF-16 text, not UTF-8; save it as UTF-8"},
        {"UTF-16 text without its mark", std::string("q\0,\0g\0\n\0", 8), {},
         "in.csv: the header line holds NUL bytes: this is no UTF-8 text"},
        {"a spreadsheet's own file", std::string("PK\x03\x04\x14\0\x06\0", 8), {},
         "in.csv: this is not a CSV but a zip archive, such as a spreadsheet's own file (.xlsx, .ods); save it as "
         "CSV"},
        {"negative weight", header + good_rows, {"--lambda", "-1"},
         "--lambda = -1 is negative; the weight must be a finite number from 0 to 1e15"},
        {"NaN weight", header + good_rows, {"--lambda", "nan"},
         "--lambda = NaN is not a number; the weight must be a finite number from 0 to 1e15"},
        {"infinite weight", header + good_rows, {"--lambda", "inf"}, "--lambda = Inf is above 1e15"},
        {"text weight", header + good_rows, {"--lambda", "smooth"}, "--lambda must be a real number, got 'smooth'"},
        {"zero frequency", header + good_rows, {"--frequency", "0"}, "--frequency: expected a whole number"},
        {"both weights", header + good_rows, {"--lambda", "1", "--frequency", "4"},
         "choose the weight one way: --lambda, --frequency or --cutoff-period, not --lambda and --frequency"},
        {"frequency and cut-off", header + good_rows, {"--cutoff-period", "40", "--frequency", "4"},
         "not --frequency and --cutoff-period"},
        {"cut-off below 2", header + good_rows, {"--cutoff-period", "1.5"},
         "--cutoff-period: expected a finite period of at least 2 observations, got 1.5"},
        {"cut-off as text", header + good_rows, {"--cutoff-period", "long"},
         "--cutoff-period must be a real number, got 'long'"},
        {"cut-off too long", header + good_rows, {"--cutoff-period", "1e6"},
         "--cutoff-period = 1000000 gives the weight 6.416237957336288e+20, which is above 1e15"},
        {"logarithm of a value below 0", header + "Q0,1\nQ1,-2\n" + good_rows, {"--log"},
         "in.csv: column 2 (gdp) at the row labelled 'Q1': -2 is not above 0; the logarithm needs values above 0"},
        {"weight above 1e15", header + good_rows, {"--lambda", "3e15"}, "--lambda = 3000000000000000 is above 1e15"},
        {"frequency above its bound", header + good_rows, {"--frequency", "4500"},
         "--frequency: expected a whole number of observations per year from 1 to 3556, got 4500"},
        {"two signs in a cell", header + good_rows + "Q8,+-5\n", {}, "in.csv:10: column 2 (gdp): '+-5' is not a finite number"},
        {"a comma that groups no thousands", header + good_rows + "Q8,\"1,5\"\n", {},
         "in.csv:10: column 2 (gdp): '1,5' is not a number (a comma only groups thousands, as in 1,234.5)"},
        // A comma after the decimal point groups nothing either.
        {"a comma in the fraction", header + good_rows + "Q8,\"1,234.5,6\"\n", {},
         "in.csv:10: column 2 (gdp): '1,234.5,6' is not a number (a comma only groups thousands"},
        {"commas in the fraction", header + good_rows + "Q8,\"1,234.5,678,9\"\n", {},
         "in.csv:10: column 2 (gdp): '1,234.5,678,9' is not a number (a comma only groups thousands"},
        {"a comma before the exponent", header + good_rows + "Q8,\"1,234.5,6e1\"\n", {},
         "in.csv:10: column 2 (gdp): '1,234.5,6e1' is not a number (a comma only groups thousands"},
        {"a comma after the point", header + good_rows + "Q8,\"1,234.,5\"\n", {},
         "in.csv:10: column 2 (gdp): '1,234.,5' is not a number (a comma only groups thousands"},
        {"a comma at the end", header + good_rows + "Q8,\"1,234.5,\"\n", {},
         "in.csv:10: column 2 (gdp): '1,234.5,' is not a number (a comma only groups thousands"},
        {"two signs in the weight", header + good_rows, {"--lambda", "+-0"}, "--lambda must be a real number, got '+-0'"},
        {"empty weight", header + good_rows, {"--lambda", ""}, "--lambda must be a real number, got ''"},
        {"empty frequency", header + good_rows, {"--frequency", ""}, "--frequency must be a real number, got ''"},
        {"weight with '=' and no value", header + good_rows, {"--lambda="}, "--lambda: expected a value after '='"},
        {"bad cell after a line of blanks", header + "Q0,1\n   \t\nQ1,2\nQ2,3\nQ3,4\nQ9,x\n" + good_rows,
         {}, "in.csv:7: column 2 (gdp): 'x' is not a finite number"},
        {"bad cell with CR line ends", "quarter,gdp\rQ0,1\rQ1,2\rQ2,3\rQ3,4\rQ4,5\rQ5,x\rQ6,7\r", {},
         "in.csv:7: column 2 (gdp): 'x' is not a finite number"},
        {"bad first cell of the only series", header + "Q0,abc\n" + good_rows, {},
         "in.csv:2: column 2 (gdp): 'abc' is not a finite number"},
        {"underflowing cell", header + good_rows + "Q8,1e-400\n", {}, "'1e-400' is too small for a double"},
        {"overflowing cell", header + good_rows + "Q8,1e400\n", {}, "'1e400' is too large for a double"},
        {"NUL byte in a cell", header + good_rows + std::string("Q8,1\0x\n", 7), {},
         "in.csv:10: column 2 (gdp): '1\\x00x' is not a finite number"},
        {"result beyond double precision", header + "Q0,1e307\nQ1,-1.7e308\nQ2,1.7e308\nQ3,-1.7e308\nQ4,1.7e308\nQ5,-1e307\n",
         {"--lambda", "1e6"}, "in.csv: column 2 (gdp): its trend or cycle overflows double precision"},
        // Series side by side are split a block at a time; the first
        // failure in the file's order is still the one named.
        {"result beyond double precision before a short series",
         "quarter,a,b\n" + std::string("Q0,1e307,\nQ1,-1.7e308,1\nQ2,1.7e308,2\nQ3,-1.7e308,3\nQ4,1.7e308,4\n"
                                       "Q5,-1e307,5\n"),
         {"--lambda", "1e6"}, "in.csv: column 2 (a): its trend or cycle overflows double precision"},
        {"duplicate names", "quarter,x,x\n" + std::string("Q0,1,2\nQ1,2,3\nQ2,3,4\nQ3,4,5\nQ4,5,6\nQ5,6,7\n"), {},
         "column 2 (x) and column 3 (x) have the same name"},
        {"duplicate name chosen by name", "quarter,x,x\n" + std::string("Q0,1,2\nQ1,2,3\nQ2,3,4\nQ3,4,5\nQ4,5,6\nQ5,6,7\n"),
         {"--column", "x"}, "column 2 (x) and column 3 (x) have the same name; choose one by its number"},
        {"empty column named", "quarter,gdp,notes\n" + std::string("Q0,1,\nQ1,2,\nQ2,3,\nQ3,4,\nQ4,5,\nQ5,6,\n"),
         {"--column", "notes"}, "column 3 (notes) has 0 observations; at least 6 are needed"},
        {"short uneven span", "quarter,a,b\n" + std::string("Q0,1,\nQ1,2,\nQ2,3,1\nQ3,4,2\nQ4,5,3\nQ5,6,4\nQ6,7,5\n"), {},
         "column 3 (b) has 5 observations; at least 6 are needed"},
        {"group too short", "id,t,v\n" + std::string("a,1,1\na,2,2\nb,1,5\na,3,3\na,4,4\na,5,5\na,6,6\nb,2,6\n"),
         {"--by", "id", "-c", "v"}, "column 3 (v) (group 'b') has 2 observations; at least 6 are needed"},
        {"gap inside a group", "id,t,v\n" + std::string("a,1,1\na,2,\na,3,3\na,4,4\na,5,5\na,6,6\na,7,7\n"),
         {"--by", "id", "-c", "v"}, "in.csv:3: column 3 (v) (group 'a'): the empty cell is NaN inside its values"},
        // Rows out of date order: each group's span and repeats are those of
        // its dates, and lines are named as in the file (a quoted label
        // holding a line break shifts them).
        {"gap inside a group, rows out of date order",
         "id,t,v\n" + std::string("a,2,\na,1,1\na,3,3\na,4,4\na,5,5\na,6,6\na,7,7\n"), {"--by", "id", "-c", "v"},
         "in.csv:2: column 3 (v) (group 'a'): the empty cell is NaN inside its values"},
        {"date repeated in a group",
         "id,date,v\n" + std::string("a,1995Q1,1\nb,1995Q2,1\na,1995Q2,2\na,1995Q3,3\na,1995Q2,4\n"),
         {"--by", "id", "-c", "v"},
         "in.csv:6: column 2 (date) (group 'a'): the date '1995Q2' is also on line 4; each date may stand once in a "
         "group"},
        {"date repeated after a label of two lines",
         "note,id,year,v\n" + std::string("x,a,2001,1\n\"two\nlines\",a,2003,3\ny,a,2002,2\nz,a,2003,4\n"),
         {"--by", "id", "-c", "v"},
         "in.csv:6: column 3 (year) (group 'a'): the date '2003' is also on line 3; each date may stand once in a "
         "group"},
        // Dates already in order but for a repeat are no exception.
        {"date repeated in a group whose dates are in order",
         "id,year,v\n" + std::string("a,2001,1\na,2002,2\na,2002,3\na,2003,4\na,2004,5\na,2005,6\na,2006,7\n"),
         {"--by", "id", "-c", "v"},
         "in.csv:4: column 2 (year) (group 'a'): the date '2002' is also on line 3; each date may stand once in a "
         "group"},
        // Of repeats in several groups, the first in the file is named, not
        // the first group's.
        {"dates repeated in two groups",
         "id,year,v\n" + std::string("a,2001,1\nb,2001,1\nb,2001,2\na,2002,2\na,2002,3\n"),
         {"--by", "id", "-c", "v"},
         "in.csv:4: column 2 (year) (group 'b'): the date '2001' is also on line 3; each date may stand once in a "
         "group"},
        // Under --by: each group one row; a time axis of several forms, or
        // with one date that is none, is refused at that cell.
        {"every group one row", "id,t,v\n" + std::string("a,1,1\nb,2,2\nc,3,3\nd,4,4\ne,5,5\nf,6,6\ng,7,7\n"),
         {"--by", "id", "-c", "v"}, "column 3 (v) (group 'a') has 1 observations; at least 6 are needed"},
        {"years and quarters in one time axis",
         "id,date,v\n" + std::string("a,2000,1\na,2001,2\na,2001Q3,3\na,2002,4\na,2003,5\na,2004,6\n"),
         {"--by", "id", "-c", "v"},
         "in.csv:4: column 2 (date) (group 'a'): '2001Q3' is not a year, while the first cell, '2000', is; a time "
         "axis holds one kind of date throughout"},
        {"an impossible month in a time axis",
         "id,date,v\n" + std::string("a,1995-03-15,1\na,1995-01-15,2\na,1995-02-15,3\nb,1995-13-15,4\n"
                                     "a,1995-05-15,5\na,1995-06-15,6\na,1995-04-15,7\n"),
         {"--by", "id", "-c", "v"},
         "in.csv:5: column 2 (date) (group 'b'): '1995-13-15' is not a date, while the first cell, '1995-03-15', "
         "is; a time axis holds one kind of date throughout"},
        {"text in a time axis of numbers",
         "id,year,v\n" + std::string("a,1995,1\na,1996,2\na,n/a,3\na,1998,4\na,1999,5\na,2000,6\n"),
         {"--by", "id", "-c", "v"},
         "in.csv:4: column 2 (year) (group 'a'): 'n/a' is not a number, while the first cell, '1995', is"},
        {"grouping column chosen as a series", header + good_rows, {"--by", "gdp", "--column", "gdp"},
         "column 2 (gdp) groups the rows and cannot also be a series"},
        {"gap of several missing cells", header + "Q0,1\nQ1,2\nQ2,\nQ3,NA\nQ4,\n" + good_rows, {},
         "in.csv:4: column 2 (gdp): the empty cell is NaN inside its values"},
        {"missing marker inside the values", header + "Q0,1\nQ1,#N/A\n" + good_rows, {},
         "in.csv:3: column 2 (gdp): the cell '#N/A' is NaN inside its values"},
        {"series named like its output", "q,trend\n" + good_rows, {},
         "in.csv:1: the output would have two columns named 'trend', column 2 (trend) and the trend of column 2 "
         "(trend); rename one"},
        {"kept column named like an output", "id,trend,v\n" + std::string("a,1,1\na,2,2\na,3,3\na,4,4\na,5,5\na,6,6\n"),
         {"--by", "id", "-c", "v"},
         "the output would have two columns named 'trend', column 2 (trend) and the trend of column 3 (v)"},
        {"kept column named like a series' output", "id,x_trend,x,y\n" +
         std::string("a,1,1,1\na,2,2,2\na,3,3,3\na,4,4,4\na,5,5,5\na,6,6,6\n"), {"--by", "id", "-c", "x", "-c", "y"},
         "two columns named 'x_trend', column 2 (x_trend) and the trend of column 3 (x)"},
        {"tabs read as commas", "quarter\tgdp\n" + good_rows, {"--delimiter", ","},
         "(the header holds tabs: the file seems to use them between fields; choose tab with --delimiter)"},
        {"semicolons read as commas", "quarter;gdp\n" + good_rows, {"--delimiter", ","},
         "(the header holds ';': the file seems to use it between fields; choose it with --delimiter)"},
        {"unknown delimiter", header + good_rows, {"--delimiter", "|"},
         "--delimiter: expected ',', ';' or tab, got '|'"},
        {"a column in a list that is none", "q,a,b\n" + std::string("Q0,1,2\nQ1,2,3\nQ2,3,4\nQ3,4,5\nQ4,5,6\nQ5,6,7\n"),
         {"-c", "a,c"}, "no column named 'c'"},
    };
    // Each case writes in.csv and asks for out.csv and, unless grouped, out.svg. It then requires
    // exit status 2, the message, empty standard output and a directory holding in.csv alone, so
    // no output or temporary file survives a refusal.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path("in.csv"), c.content);
        const ToolRun result = run_writing_files(c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(files(), std::vector<std::string>{"in.csv"});
        EXPECT_TRUE(result.out.empty());
    }
}

// A missing input file is named in the error by the path as given, with exit status 2.
TEST_F(ToolTest, UnreadableFileIsNamed) {
    const ToolRun result = run({path("absent.csv")});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("cannot open " + path("absent.csv")), std::string::npos) << result.err;
}

TEST_F(ToolTest, ChartIsWellFormedAndRenders) {
    // With -o the CSV goes to the file and standard output stays empty; the file must equal what a
    // plain run prints.
    const ToolRun result = run({"-o", path("gdp.csv"), "--plot", path("gdp.svg"), kGdpFile});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.empty());
    EXPECT_EQ(read_file(path("gdp.csv")), run({kGdpFile}).out);

    const std::string svg = read_file(path("gdp.svg"));
    // The chart's title names the series and the weight 1600.
    EXPECT_NE(svg.find("real_gdp: trend and cycle, \xCE\xBB = 1600"), std::string::npos);
    // Quarters are labelled by round years, the first whole decade first.
    EXPECT_NE(svg.find(">1960<"), std::string::npos);
    EXPECT_NE(svg.find(">2000<"), std::string::npos);
    // The first label, 1959Q1, must not appear as a tick.
    EXPECT_EQ(svg.find(">1959Q1<"), std::string::npos);
    // xmllint --noout checks that the SVG is well-formed XML; rsvg-convert then renders it to a
    // PNG file, whose first eight bytes must be the PNG signature.
    EXPECT_EQ(std::system(("xmllint --noout " + shell_quote(path("gdp.svg"))).c_str()), 0);
    ASSERT_EQ(std::system(("rsvg-convert -o " + shell_quote(path("gdp.png")) + " " + shell_quote(path("gdp.svg"))).c_str()), 0);
    EXPECT_EQ(read_file(path("gdp.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// The gain chart: well-formed, rendered, the cut-off period marked in
// observations and, with a frequency, in years.
TEST_F(ToolTest, GainChartMarksTheCutoff) {
    // --frequency 4 sets the weight 1600 and lets the cut-off be shown in years too.
    const ToolRun result = run({"--frequency", "4", "--gain-plot", path("gain.svg"), "-o", path("out.csv"), kGdpFile});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string svg = read_file(path("gain.svg"));
    // 2 pi / acos(1 - 1 / (2 sqrt 1600)) = 2 pi / acos(0.9875), about 39.70 observations; 39.7
    // over 4 quarters a year is 9.92 years.
    EXPECT_NE(svg.find("cut-off: 39.7 observations (9.92 years)"), std::string::npos);
    EXPECT_NE(svg.find("Gain of the trend and of the cycle, \xCE\xBB = 1600"), std::string::npos);
    EXPECT_EQ(std::system(("xmllint --noout " + shell_quote(path("gain.svg"))).c_str()), 0);
    ASSERT_EQ(std::system(("rsvg-convert -o " + shell_quote(path("gain.png")) + " " + shell_quote(path("gain.svg"))).c_str()), 0);
    const ToolRun cutoff = run({"--cutoff-period", "8", "--gain-plot", path("gain8.svg"), "-o", path("out8.csv"),
                                kGdpFile});
    ASSERT_EQ(cutoff.status, 0) << cutoff.err;
    // Without a frequency only observations are shown; a period given as 8 is shown as 8, followed
    // directly by the end of the text element.
    EXPECT_NE(read_file(path("gain8.svg")).find("cut-off: 8 observations<"), std::string::npos);
    // Giving both charts one path is refused.
    const ToolRun same = run({"--plot", path("x.svg"), "--gain-plot", path("x.svg"), kGdpFile});
    EXPECT_EQ(same.status, 2);
    EXPECT_NE(same.err.find("--plot and --gain-plot name the same file"), std::string::npos) << same.err;
}

// Under a weight from the data the charts draw and name each series' chosen
// weight, not the placeholder of the options.
TEST_F(ToolTest, ChartsNameTheWeightTheDataChose) {
    const std::vector<double> y = reference::gdp_series();
    double lambda = 0.0;
    // The REML weight of the whole GDP series, which both charts must name.
    ASSERT_EQ(trendsplit_choose_lambda(y.data(), nullptr, static_cast<std::uint32_t>(y.size()), 0, TRENDSPLIT_REML,
                                       &lambda, nullptr, nullptr, 0, nullptr),
              TRENDSPLIT_OK);
    const ToolRun result =
        run({"--lambda", "reml", "--plot", path("c.svg"), "--gain-plot", path("g.svg"), "-o", path("o.csv"), kGdpFile});
    ASSERT_EQ(result.status, 0) << result.err;
    char shown[32];
    // %g gives six significant digits, the form the chart titles are expected to use.
    std::snprintf(shown, sizeof shown, "%g", lambda);
    EXPECT_NE(read_file(path("c.svg")).find(std::string("real_gdp: trend and cycle, \xCE\xBB = ") + shown + " (by reml)"),
              std::string::npos);
    const std::string gain = read_file(path("g.svg"));
    EXPECT_NE(gain.find(std::string("\xCE\xBB = ") + shown + " (by reml, of real_gdp)"), std::string::npos);
    // The cut-off where the trend's gain is 1/2, 2 pi / acos(1 - 1 / (2 sqrt lambda)).
    const double cutoff = 2.0 * 3.14159265358979323846 / std::acos(1.0 - 0.5 / std::sqrt(lambda));
    // %.3g gives three significant digits, as 39.7 in the chart with a fixed weight.
    std::snprintf(shown, sizeof shown, "cut-off: %.3g observations", cutoff);
    EXPECT_NE(gain.find(shown), std::string::npos) << shown;
}

// -c takes several columns separated by commas, unless the text names one
// column itself.
TEST_F(ToolTest, ColumnsInOneList) {
    // The fourth header field is quoted and named x,y; the rows hold i squared, 3i mod 5 and 10 -
    // i.
    std::string text = "q,a,b,\"x,y\"\n";
    for (int i = 0; i < 8; ++i) {
        text += "Q" + std::to_string(i) + "," + std::to_string(i * i) + "," + std::to_string(i * 3 % 5) + "," +
                std::to_string(10 - i) + "\n";
    }
    write_file(path("in.csv"), text);
    const ToolRun listed = run({"-c", "x,y,b", "--trend-only", path("in.csv")});
    ASSERT_EQ(listed.status, 2);  // "x,y,b" names no column, and "x" is none
    // A comma list and repeated -c options must give the same output.
    const ToolRun both = run({"-c", "b,a", "--trend-only", path("in.csv")});
    const ToolRun repeated = run({"-c", "b", "-c", "a", "--trend-only", path("in.csv")});
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, repeated.out);
    // Here the whole text names a column, so it is taken as one name and not split.
    const ToolRun named = run({"-c", "x,y", "--trend-only", path("in.csv")});
    ASSERT_EQ(named.status, 0) << named.err;
    // The single chosen column gets the plain trend name.
    EXPECT_EQ(parse_plain_csv(named.out).header, (std::vector<std::string>{"q", "x,y", "trend"}));
}

// Files as spreadsheets, R and people write them: each is read, and its
// series split exactly as the library splits the numbers it holds.
TEST_F(ToolTest, SloppyInputIsRead) {
    // The same eight values in four layouts: plain, with a trailing empty field, with CR line
    // ends, and with tabs.
    std::string rows, rows_with_empty_column, rows_cr, rows_tab;
    std::vector<double> y;
    for (int i = 0; i < 8; ++i) {
        y.push_back(100.0 + i * i);
        const std::string row = "Q" + std::to_string(i) + "," + std::to_string(100 + i * i);
        rows += row + "\n";
        rows_with_empty_column += row + ",\n";
        rows_cr += row + "\r";
        rows_tab += "Q" + std::to_string(i) + "\t" + std::to_string(100 + i * i) + "\n";
    }
    // Each case holds the file's bytes and the name the label column must keep in the output;
    // neither a byte-order mark nor the quotes around the header may reach the name. The last case
    // surrounds the table with blank lines, one holding a space, and ends with 50000 more.
    const struct {
        const char* name;
        std::string content;
        std::string label;
    } cases[] = {
        {"a column empty in every row", "quarter,gdp,\n" + rows_with_empty_column, "quarter"},
        {"byte-order mark, quoted header", "\xEF\xBB\xBF\"quarter\",\"gdp\"\n" + rows, "quarter"},
        {"byte-order mark, plain header", "\xEF\xBB\xBFquarter,gdp\n" + rows, "quarter"},
        {"CR line ends", "quarter,gdp\r" + rows_cr, "quarter"},
        {"tab-separated", "quarter\tgdp\n" + rows_tab, "quarter"},
        {"blank lines everywhere", "\n\nquarter,gdp\n \n" + rows + std::string(50000, '\n'), "quarter"},
    };
    // Every case holds the same numbers, so one library trend serves them all.
    const std::vector<double> trend = library_result(y, 1600.0, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path("in.csv"), c.content);
        const ToolRun result = run({path("in.csv")});
        ASSERT_EQ(result.status, 0) << result.err;
        const Table table = parse_plain_csv(result.out);
        EXPECT_EQ(table.header, (std::vector<std::string>{c.label, "gdp", "trend", "cycle"}));
        EXPECT_TRUE(reference::same_bits(table.column("trend"), trend));
    }
}

// A long series that starts with missing cells: the spike just after them
// is among the points drawn, though its pixel column starts without a value.
TEST_F(ToolTest, ChartDrawsExtremesAfterAMissingStart) {
    std::string csv = "t,y\n";
    for (int i = 0; i < 5000; ++i) {
        // Rows 0 to 2 are empty, row 3 holds 3, row 4 holds the spike of 1000000 and every later
        // row i mod 7.
        csv += std::to_string(i) + "," + (i < 3 ? "" : i == 4 ? "1000000" : std::to_string(i % 7)) + "\n";
    }
    write_file(path("in.csv"), csv);
    ASSERT_EQ(run_writing_files({}).status, 0);
    const std::string svg = read_file(path("out.svg"));
    // The highest point of each line (the least y on the page): the series
    // is drawn first, its trend second.
    std::vector<double> tops;
    // Each polyline's points attribute is read as x,y pairs, and its smallest y is kept.
    for (std::size_t at = svg.find("<polyline"); at != std::string::npos; at = svg.find("<polyline", at + 1)) {
        // Adding 8 skips the text points=" itself.
        const std::size_t begin = svg.find("points=\"", at) + 8, end = svg.find('"', begin);
        std::istringstream points(svg.substr(begin, end - begin));
        double top = 1e9, x = 0.0, y = 0.0;
        char comma = 0;
        while (points >> x >> comma >> y) {
            top = std::min(top, y);
        }
        tops.push_back(top);
    }
    ASSERT_GE(tops.size(), 2u);
    // The series' top must sit more than 100 units higher on the page than the trend's.
    EXPECT_LT(tops[0], tops[1] - 100.0) << "the spike is not drawn";
}

// The time axis of dates ticks at round years; other labels stay inside the
// chart at its right edge.
TEST_F(ToolTest, ChartTicksFallOnRoundYears) {
    // Each case holds a label generator, a row count and the tick texts that must appear. Months
    // start at 1964-07 (i = 0 gives (0 + 6) / 12 = 0 years on and month 7), quarters start at
    // 1973Q2, and decimal years start at 1991.4962 with 260 steps a year.
    const struct {
        const char* name;
        std::function<std::string(int)> label;
        int count;
        std::vector<std::string> ticks;
    } cases[] = {
        {"months from July", [](int i) { return std::to_string(1964 + (i + 6) / 12) + "-" +
                                                (((i + 6) % 12) < 9 ? "0" : "") + std::to_string((i + 6) % 12 + 1); },
         110, {">1966<", ">1968<", ">1972<"}},
        {"quarters from the second", [](int i) { return std::to_string(1973 + (i + 1) / 4) + "Q" +
                                                        std::to_string((i + 1) % 4 + 1); },
         80, {">1975<", ">1980<", ">1990<"}},
        {"decimal years", [](int i) { return format(1991.4962 + i / 260.0); }, 1800, {">1992<", ">1998<"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string csv = "when,y\n";
        for (int i = 0; i < c.count; ++i) {
            // The values are 100 + sin(0.3 i) + 0.1 i, a gentle rising wave.
            csv += c.label(i) + "," + format(100.0 + std::sin(i * 0.3) + i * 0.1) + "\n";
        }
        write_file(path("in.csv"), csv);
        ASSERT_EQ(run_writing_files({}).status, 0);
        const std::string svg = read_file(path("out.svg"));
        for (const std::string& tick : c.ticks) {
            EXPECT_NE(svg.find(tick), std::string::npos) << tick;
        }
        // No tick may carry the first label, since it is no round year.
        EXPECT_EQ(svg.find(">" + c.label(0) + "<"), std::string::npos) << "a tick at the odd first date";
    }
    // These labels are no dates: the last, observation number 29, must be anchored at its end so
    // that it stays inside the chart.
    std::string csv = "label,y\n";
    for (int i = 0; i < 30; ++i) {
        csv += "observation number " + std::to_string(i) + "," + std::to_string(i * i) + "\n";
    }
    write_file(path("in.csv"), csv);
    ASSERT_EQ(run_writing_files({}).status, 0);
    EXPECT_NE(read_file(path("out.svg")).find("text-anchor=\"end\" font-size=\"12\">observation number 29<"),
              std::string::npos);
}

// Missing values as R and spreadsheets write them, and files whose fields
// are separated by semicolons because the comma is the decimal mark.
TEST_F(ToolTest, MissingMarkersAndSemicolonsAreRead) {
    std::vector<double> y;
    // Three files of the same values: NA, #N/A and NaN as markers; semicolons with the comma as
    // decimal mark and empty, N/A and nan markers; and . for missing with quoted comma thousands.
    // Each has two missing rows before the nine values and one after, twelve rows in all.
    std::string points = "t,y\nQa,NA\nQb,#N/A\n", commas = "t;y\nQa;\nQb;N/A\n";
    std::string central_bank = "t,y\nQa,.\nQb,.\n";  // "." for missing; quoted thousands with commas
    for (int i = 0; i < 9; ++i) {
        y.push_back(1000.0 * i * i + 0.5);
        points += "Q" + std::to_string(i) + "," + std::to_string(1000 * i * i) + ".5\n";
        commas += "Q" + std::to_string(i) + ";" + std::to_string(1000 * i * i) + ",5\n";
        const std::string whole = std::to_string(1000 * i * i);
        // Thousands are grouped by a comma before the last three digits: i = 2 gives 4000, written
        // 4,000.5, and i = 0 gives 0.5 with no comma.
        central_bank += "Q" + std::to_string(i) + ",\"" +
                        (whole.size() > 3 ? whole.substr(0, whole.size() - 3) + "," + whole.substr(whole.size() - 3)
                                          : whole) +
                        ".5\"\n";
    }
    points += "Qz,NaN\n";
    commas += "Qz;nan\n";
    central_bank += "Qz,.\n";
    const std::vector<double> trend = library_result(y, 1600.0, 1);
    for (const std::string& content : {points, commas, central_bank}) {
        write_file(path("in.csv"), content);
        const ToolRun result = run({path("in.csv")});
        ASSERT_EQ(result.status, 0) << result.err;
        const Table table = parse_plain_csv(result.out);
        ASSERT_EQ(table.header, (std::vector<std::string>{"t", "y", "trend", "cycle"}));
        ASSERT_EQ(table.rows.size(), 12u);
        // Missing rows keep their label and leave the series and both parts empty.
        for (const std::size_t missing : {0u, 1u, 11u}) {
            EXPECT_EQ(table.rows[missing], (std::vector<std::string>{table.rows[missing][0], "", "", ""}));
        }
        const std::vector<double> got = table.column("trend");
        // Rows 2 to 10 hold the nine values, and their trend is the library's trend of those nine.
        EXPECT_TRUE(reference::same_bits(std::vector<double>(got.begin() + 2, got.end() - 1), trend));
    }
}

// Numbers are written in the shortest form that reads back exactly: the
// text itself is compared, not only the value it reads as.
TEST_F(ToolTest, NumbersAreWrittenInTheirShortestForm) {
    // Values whose shortest forms are far shorter than printing with seventeen digits, such as
    // 0.1, 1e-7 and one third.
    const std::vector<double> y = {0.1, 0.2, 0.3, 1e-7, 123456789012.25, 0.7, 1.0 / 3.0};
    std::string csv = "t,y\n";
    for (std::size_t i = 0; i < y.size(); ++i) {
        csv += std::to_string(i) + "," + format(y[i]) + "\n";
    }
    write_file(path("in.csv"), csv);
    const ToolRun result = run({path("in.csv")});
    ASSERT_EQ(result.status, 0) << result.err;
    const Table table = parse_plain_csv(result.out);
    const std::vector<double> trend = library_result(y, 1600.0, 1), cycle = library_result(y, 1600.0, 0);
    // The input column is echoed back in exactly its shortest text, so 1e-7 appears as 1e-07.
    const char* const given[] = {"0.1", "0.2", "0.3", "1e-07", "123456789012.25", "0.7", "0.3333333333333333"};
    for (std::size_t i = 0; i < y.size(); ++i) {
        EXPECT_EQ(table.rows[i][1], given[i]);
        char shortest[32];
        // %.17g writes enough digits to read back any double; the tool's text must be no longer
        // than that.
        const int length = std::snprintf(shortest, sizeof shortest, "%.17g", trend[i]);
        // The trend and cycle texts must equal format's shortest form exactly.
        EXPECT_EQ(table.rows[i][2], format(trend[i]));
        EXPECT_LE(table.rows[i][2].size(), static_cast<std::size_t>(length));
        EXPECT_EQ(table.rows[i][3], format(cycle[i]));
    }
}

// Charts of awkward series: each run ends, and the chart parses as XML, stays
// small however long the series, and renders.
TEST_F(ToolTest, AwkwardChartsParse) {
    // Builds a two-column CSV of the value texts under the given name, labelling row i with the
    // prefix followed by i.
    const auto series_file = [](const std::vector<std::string>& values, const std::string& name,
                                const std::string& label_prefix) {
        std::string csv = "t," + name + "\n";
        for (std::size_t i = 0; i < values.size(); ++i) {
            csv += label_prefix + std::to_string(i) + "," + values[i] + "\n";
        }
        return csv;
    };
    std::vector<std::string> nearly_constant(9, "2.5"), tenths(6, "0.3"), constant(7, "42"), long_series;
    // Eight values of 2.5 and one barely above it, so the data span a tiny range.
    nearly_constant[4] = "2.5000000000000004";
    // Likewise, 0.3 five times and 0.30000000000000004 once.
    tenths[1] = "0.30000000000000004";
    for (int i = 0; i < 300000; ++i) {
        // sin(0.001 i) printed to six decimals by to_string, with 1000 at every thousandth point,
        // i = 0 included.
        long_series.push_back(std::to_string(i % 1000 == 0 ? 1000 : std::sin(i * 0.001)));
    }
    const struct {
        const char* name;
        std::string content;
        std::vector<std::string> arguments;
    } cases[] = {
        {"nearly constant", series_file(nearly_constant, "rate", "y"), {"--frequency", "1"}},
        {"one ulp apart, no smoothing", series_file(tenths, "v", "y"), {"--lambda", "0"}},
        {"constant", series_file(constant, "v", "y"), {}},
        {"300,000 points", series_file(long_series, "v", "t"), {}},
        {"one-sided and two-sided trends of 300,000 points", series_file(long_series, "v", "t"),
         {"--one-sided", "--with-two-sided"}},
        {"bytes that are not UTF-8 and control characters",
         series_file(constant, "caf\xE9\x01<&>'", "\xFF\xC0\x80\xED\xA0\x80\x1B"), {}},
    };
    // Each case must exit 0 and give an SVG that parses and renders.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path("in.csv"), c.content);
        const ToolRun result = run_writing_files(c.arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        // However many points there are, the chart must stay under 1 MB.
        EXPECT_LT(fs::file_size(path("out.svg")), 1000000u);
        EXPECT_EQ(std::system(("xmllint --noout " + shell_quote(path("out.svg"))).c_str()), 0);
        EXPECT_EQ(std::system(("rsvg-convert -o " + shell_quote(path("out.png")) + " " + shell_quote(path("out.svg"))).c_str()), 0);
    }
}

// Where the results go: links, devices, FIFOs and existing files are treated
// as a careful user expects, and a signal or a full disk leaves no file behind.
TEST_F(ToolTest, OutputFilesAreWrittenWhereTheyBelong) {
    // What the tool writes to standard output: the content every file below must receive.
    const std::string expected = run({kGdpFile}).out;
    // Runs a script in the test directory with its standard error discarded, returning the exit
    // status, or -1 if the shell ended by a signal.
    const auto shell = [&](const std::string& script) {
        const int raw = std::system(("{ cd " + shell_quote(dir_.string()) + " && " + script + "; } 2>/dev/null").c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    // The tool on the GDP file, quoted for the shell; each script appends -o and any further
    // options.
    const std::string tool = shell_quote(TRENDSPLIT_TOOL_PATH) + " " + shell_quote(kGdpFile);
    // lstat makes a symbolic link report its own type, not its target's; a failed call leaves the
    // zero-filled mode.
    const auto mode = [&](const std::string& name) {
        struct stat status {};
        lstat(path(name).c_str(), &status);
        return status.st_mode;
    };

    {
        SCOPED_TRACE("an existing file keeps its permission bits");
        // A file made with mode 600 must keep that mode after the tool replaces its content.
        ASSERT_EQ(shell("echo old > kept.csv && chmod 600 kept.csv && " + tool + " -o kept.csv"), 0);
        EXPECT_EQ(mode("kept.csv") & 0777, 0600u);
        EXPECT_EQ(read_file(path("kept.csv")), expected);
    }
    {
        SCOPED_TRACE("a symbolic link: its target is replaced, the link stays");
        // Through the link, the target gets the content and keeps mode 640, and the link must
        // still be a link.
        ASSERT_EQ(shell("echo old > target.csv && chmod 640 target.csv && ln -s target.csv link.csv && " + tool +
                        " -o link.csv"), 0);
        EXPECT_TRUE(S_ISLNK(mode("link.csv")));
        EXPECT_EQ(mode("target.csv") & 0777, 0640u);
        EXPECT_EQ(read_file(path("target.csv")), expected);
    }
    {
        SCOPED_TRACE("a FIFO is written, not replaced");
        // A background cat reads the FIFO into a file. The tool must open the FIFO and write into
        // it, and wait lets cat finish before the checks.
        ASSERT_EQ(shell("mkfifo pipe && { cat pipe > from-pipe.csv & } && " + tool + " -o pipe && wait"), 0);
        EXPECT_TRUE(S_ISFIFO(mode("pipe")));
        EXPECT_EQ(read_file(path("from-pipe.csv")), expected);
    }
    {
        SCOPED_TRACE("a device is written, not replaced");
        // /dev/null must still be a character device after serving as the output.
        const ToolRun result = run({"-o", "/dev/null", kGdpFile});
        EXPECT_EQ(result.status, 0) << result.err;
        struct stat status {};
        ASSERT_EQ(lstat("/dev/null", &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode));
    }
    {
        SCOPED_TRACE("a full device: the reason is given");
        const ToolRun result = run({"-o", "/dev/full", kGdpFile});
        // A failed write gives status 1, not the 2 of bad input, along with the system's reason.
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("cannot write /dev/full: No space left on device"), std::string::npos) << result.err;
    }
    // Removes the names made above, so the directory is empty before the blocks that follow.
    for (const std::string name : {"kept.csv", "target.csv", "link.csv", "pipe", "from-pipe.csv"}) {
        fs::remove(path(name));
    }
    EXPECT_EQ(files(), std::vector<std::string>{});

    {
        SCOPED_TRACE("the same file for both outputs");
        // The same path for the CSV and the chart is refused.
        const ToolRun result = run({"-o", path("same"), "--plot", path("same"), kGdpFile});
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find("--output and --plot name the same file"), std::string::npos) << result.err;
    }
    {
        SCOPED_TRACE("a chart into a directory: no file at all");
        fs::create_directory(path("charts"));
        // A directory as the chart's path is refused, and not even the CSV is written: only the
        // directory remains.
        const ToolRun result = run({"-o", path("out.csv"), "--plot", path("charts"), kGdpFile});
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find("is a directory"), std::string::npos) << result.err;
        EXPECT_EQ(files(), std::vector<std::string>{"charts"});
        fs::remove(path("charts"));
    }
    {
        SCOPED_TRACE("SIGXFSZ under a file-size limit");
        // ulimit -f caps the size of files the tool may write. Passing the cap raises SIGXFSZ, and
        // the shell reports death by signal n as 128 + n; neither output nor temporary file may
        // remain.
        const int status = shell("(ulimit -f 4; exec " + tool + " -o out.csv --plot out.svg) 2>/dev/null");
        EXPECT_EQ(status, 128 + SIGXFSZ);
        EXPECT_EQ(files(), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("SIGTERM while a temporary file exists");
        // The chart goes to a FIFO that nobody reads, so the tool waits with
        // the CSV's temporary file in place until it is stopped.
        const int status = shell("mkfifo chart && { " + tool + " -o out.csv --plot chart & } && "
                                 "for i in $(seq 100); do ls out.csv.tmp-* >/dev/null 2>&1 && break; sleep 0.1; done && "
                                 "kill -TERM $! && wait $!");
        // The script polls up to 100 times, 0.1 s apart, for the CSV's temporary file
        // out.csv.tmp-*, then sends SIGTERM to the background tool ($!). wait $! returns 128 plus
        // the signal's number.
        EXPECT_EQ(status, 128 + SIGTERM);
        // Only the FIFO made by the script remains, so the temporary file must be gone after
        // SIGTERM.
        EXPECT_EQ(files(), std::vector<std::string>{"chart"});
    }
}

// A wide table whose columns start and end at different dates: each series
// is split over its own span, empty cells outside it stay empty.
TEST_F(ToolTest, UnevenSpansAreSplitAlone) {
    const std::vector<double> y = reference::gdp_series();
    std::string csv = "quarter,early,late\n";
    for (std::size_t i = 0; i < y.size(); ++i) {
        // early lacks the last ten rows and late the first seven; both hold GDP values, late
        // doubled.
        const bool early = i < y.size() - 10, late = i >= 7;
        csv += "Q" + std::to_string(i) + "," + (early ? format(y[i]) : "") + "," + (late ? format(y[i] * 2.0) : "") + "\n";
    }
    write_file(path("in.csv"), csv);
    const ToolRun result = run({path("in.csv")});
    ASSERT_EQ(result.status, 0) << result.err;
    const Table table = parse_plain_csv(result.out);
    const std::vector<double> early(y.begin(), y.end() - 10);
    std::vector<double> late(y.begin() + 7, y.end());
    for (double& value : late) {
        value *= 2.0;
    }
    const std::vector<double> early_trend = library_result(early, 1600.0, 1), late_trend = library_result(late, 1600.0, 1);
    for (std::size_t i = 0; i < y.size(); ++i) {
        // The output fields are quarter, early, early_trend, early_cycle, late, late_trend and
        // late_cycle; field 2 is empty exactly where early has no value, and field 5 exactly where
        // late has none.
        EXPECT_EQ(table.rows[i][2].empty(), i >= y.size() - 10) << i;
        EXPECT_EQ(table.rows[i][5].empty(), i < 7) << i;
        if (i < y.size() - 10) {
            EXPECT_TRUE(reference::same_bits(table.column("early_trend")[i], early_trend[i])) << i;
        }
        if (i >= 7) {
            // late starts at row 7, so row i holds its point i - 7.
            EXPECT_TRUE(reference::same_bits(table.column("late_trend")[i], late_trend[i - 7])) << i;
        }
    }
}

// A long table: the rows of each group are one series, in file order; every
// input column and row stays where it was.
TEST_F(ToolTest, GroupsOfALongTableAreSplitAlone) {
    // Store A has 40 points and store B 25, each a series of its own.
    const std::vector<double> a = reference::wavy_series(40, 1), b = reference::wavy_series(25, 2);
    std::string csv = "store,week,sales,note\n";
    std::size_t ia = 0, ib = 0;
    std::vector<std::pair<char, std::size_t>> rows;
    // rows records each written row's store and index in file order, the key for checking the
    // output row by row.
    while (ia < a.size() || ib < b.size()) {  // interleaved, as files from several sources are
        if (ia < a.size() && (ia % 3 != 2 || ib >= b.size())) {
            csv += "A," + std::to_string(ia) + "," + format(a[ia]) + ",x\n";
            rows.emplace_back('A', ia++);
        } else {
            // B's label holds a comma and is quoted; its note field is empty, while A's is x.
            csv += "\"B, south\"," + std::to_string(ib) + "," + format(b[ib]) + ",\n";
            rows.emplace_back('B', ib++);
        }
    }
    write_file(path("in.csv"), csv);
    const ToolRun result = run({"--by", "store", "--column", "sales", path("in.csv")});
    ASSERT_EQ(result.status, 0) << result.err;
    const Table table = parse_plain_csv(result.out);
    // Only the chosen sales column is split, with trend and cycle after it; week and note are kept
    // where they were.
    ASSERT_EQ(table.header, (std::vector<std::string>{"store", "week", "sales", "trend", "cycle", "note"}));
    const std::vector<double> trend_a = library_result(a, 1600.0, 1), trend_b = library_result(b, 1600.0, 1);
    const std::vector<double> trend = table.column("trend");
    ASSERT_EQ(table.rows.size(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto [store, i] = rows[r];
        EXPECT_EQ(table.rows[r][0], store == 'A' ? "A" : "B, south");
        EXPECT_EQ(table.rows[r][1], std::to_string(i));
        EXPECT_EQ(table.rows[r][5], store == 'A' ? "x" : "");
        // Each output row keeps its input position and carries its own store's trend at its index.
        EXPECT_TRUE(reference::same_bits(trend[r], store == 'A' ? trend_a[i] : trend_b[i])) << r;
    }
    // A chart of grouped series is refused.
    EXPECT_EQ(run({"--by", "store", "-c", "sales", "--plot", path("chart.svg"), path("in.csv")}).status, 2);

    // Columns whose names say they hold dates ("week", "year") are kept, not
    // split, unless chosen; any other numeric column is a series, even one
    // that repeats the same sequence in every group ("step").
    std::string axes = "store,week,year,step,sales\n";
    // Eight rows per store, A and B alternating: week 7i, year 2000 + i and step 3i in both
    // stores, with sales from each store's own series.
    for (int i = 0; i < 8; ++i) {
        for (const char* store : {"A", "B"}) {
            const double sales = (store[0] == 'A' ? a : b)[static_cast<std::size_t>(i)];
            axes += std::string(store) + "," + std::to_string(i * 7) + "," + std::to_string(2000 + i) + "," +
                    std::to_string(i * 3) + "," + format(sales) + "\n";
        }
    }
    write_file(path("axes.csv"), axes);
    const ToolRun kept = run({"--by", "store", path("axes.csv")});
    ASSERT_EQ(kept.status, 0) << kept.err;
    // week and year are kept by their names; step, the same in both stores, is still split.
    EXPECT_EQ(parse_plain_csv(kept.out).header,
              (std::vector<std::string>{"store", "week", "year", "step", "step_trend", "step_cycle", "sales",
                                        "sales_trend", "sales_cycle"}));
    // Choosing year with -c makes it a series; step, no longer chosen, is then kept.
    const ToolRun named = run({"--by", "store", "-c", "year", "-c", "sales", path("axes.csv")});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(parse_plain_csv(named.out).header,
              (std::vector<std::string>{"store", "week", "year", "year_trend", "year_cycle", "step", "sales",
                                        "sales_trend", "sales_cycle"}));

    // Two series: every input column once, in the file's order, each series
    // followed by its parts.
    const ToolRun two = run({"--by", "store", "-c", "week", "-c", "sales", path("in.csv")});
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_EQ(parse_plain_csv(two.out).header,
              (std::vector<std::string>{"store", "week", "week_trend", "week_cycle", "sales", "sales_trend",
                                        "sales_cycle", "note"}));
}

// Where the comma is the decimal mark, a point groups thousands, as such
// files write them: "1.000" is a thousand, "1.234,5" is 1234.5; a point that
// cannot be grouping ("1.5") is refused, naming the cell, never read as 1.5.
TEST_F(ToolTest, ThousandsAreGroupedWhereTheCommaIsTheDecimalMark) {
    // Each cell and, in values, what it must read as: a point before three digits groups
    // thousands, so 12.345.678 is 12345678 and 3,5 is 3.5.
    const std::vector<std::string> cells = {"1.000", "1.234,5", "998", "-2.000,25", "12.345.678", "3,5", "7.001"};
    const std::vector<double> values = {1000, 1234.5, 998, -2000.25, 12345678, 3.5, 7001};
    std::string content = "t;y\n";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        content += "r" + std::to_string(i) + ";" + cells[i] + "\n";
    }
    write_file(path("in.csv"), content);
    const ToolRun result = run({"--trend-only", path("in.csv")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(reference::same_bits(parse_plain_csv(result.out).column("trend"), library_result(values, 1600.0, 1)));
    // Each is refused: 1.5 and 12.34 have fewer than three digits after a point, 1.0000 has more,
    // .5 has no digits before its point, and 1.234.5,0 ends its grouping with one digit.
    for (const std::string bad : {"1.5", "12.34", "1.0000", ".5", "1.234.5,0"}) {
        SCOPED_TRACE(bad);
        write_file(path("in.csv"), content + "r9;" + bad + "\n");
        const ToolRun refused = run({path("in.csv")});
        EXPECT_EQ(refused.status, 2);
        EXPECT_NE(refused.err.find("in.csv:9: column 2 (y): '" + bad +
                                   "' is not a number where the comma is the decimal mark"),
                  std::string::npos)
            << refused.err;
    }
}

// The command line as people type it: --column takes one name, never the
// file after it; flags take true, false, 1 or 0 and nothing else.
TEST_F(ToolTest, OptionsTakeWhatTheyShould) {
    // -c takes real_gdp only; the GDP file after it stays the input.
    const ToolRun column = run({"-c", "real_gdp", kGdpFile});
    ASSERT_EQ(column.status, 0) << column.err;
    EXPECT_EQ(parse_plain_csv(column.out).header, (std::vector<std::string>{"quarter", "real_gdp", "trend", "cycle"}));
    // =1 and =true turn the flags on, giving the same trend as the bare flags.
    const ToolRun flagged = run({"--log=1", "--trend-only=true", kGdpFile});
    ASSERT_EQ(flagged.status, 0) << flagged.err;
    EXPECT_EQ(parse_plain_csv(run({"--log", "--trend-only", kGdpFile}).out).column("trend"),
              parse_plain_csv(flagged.out).column("trend"));
    // =false and =0 turn them off: both parts come back.
    const ToolRun off = run({"--log=false", "--trend-only=0", kGdpFile});
    ASSERT_EQ(off.status, 0) << off.err;
    EXPECT_EQ(parse_plain_csv(off.out).header, (std::vector<std::string>{"quarter", "real_gdp", "trend", "cycle"}));
    // Any value other than true, false, 1 or 0 is refused with status 2.
    for (const std::string bad : {"--log=yes", "--one-sided=2", "--cycle-only=NaN"}) {
        const ToolRun refused = run({bad, kGdpFile});
        EXPECT_EQ(refused.status, 2) << bad;
        EXPECT_NE(refused.err.find("must be true or false (or 1 or 0), got '"), std::string::npos) << refused.err;
    }
}

// With --log the one-sided results are turned back from logarithms too, and
// The logarithm is the library's own: the same bits whether or not the C
// library may use its fused multiply-add variants (hidden here from it, as
// a processor without them would).
TEST_F(ToolTest, LogarithmBitsDoNotDependOnTheCLibrary) {
    std::string text = "t,a,b\n";
    double level = 100.0;
    // 20000 rows of a multiplicative walk, plus a second column scaled by 1.5 + sin(0.01 i), so a
    // great many logarithms and exponentials are compared.
    for (int i = 0; i < 20000; ++i) {
        level *= 1.0 + 0.01 * std::sin(0.37 * i) + 0.002 * std::cos(1.7 * i);
        text += std::to_string(i) + "," + format(level) + "," + format(level * (1.5 + std::sin(0.01 * i))) + "\n";
    }
    write_file(path("long.csv"), text);
    const ToolRun plain = run({"--log", "--one-sided", "--with-two-sided", path("long.csv")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // GLIBC_TUNABLES, inherited by the child through std::system, keeps glibc from its AVX2 and
    // FMA paths; it is removed straight after, so no later run sees it.
    setenv("GLIBC_TUNABLES", "glibc.cpu.hwcaps=-AVX2,-FMA,-AVX2_Usable,-FMA_Usable", 1);
    const ToolRun hidden = run({"--log", "--one-sided", "--with-two-sided", path("long.csv")});
    unsetenv("GLIBC_TUNABLES");
    ASSERT_EQ(hidden.status, 0) << hidden.err;
    // Compared with == inside EXPECT_TRUE, so a failure does not print the two large outputs.
    EXPECT_TRUE(plain.out == hidden.out);
}

// a trend that overflows on the way back is refused as without --log.
TEST_F(ToolTest, LogarithmOfEverySideAndItsOverflow) {
    const std::vector<double> y = reference::gdp_series();
    std::vector<double> logs;
    for (const double value : y) {
        logs.push_back(trendsplit_internal::portable_log(value));
    }
    const ToolRun result = run({"--log", "--one-sided", "--with-two-sided", kGdpFile});
    ASSERT_EQ(result.status, 0) << result.err;
    const Table table = parse_plain_csv(result.out);
    const std::vector<double> one_sided = table.column("one_sided_trend"), cycle = table.column("one_sided_cycle");
    // From index 5 on, each one-sided value is the exponential of the last trend value of the logs
    // up to t, and its cycle is 100 times the gap in logs, all through the portable functions.
    for (std::size_t t = 5; t < y.size(); ++t) {
        const std::vector<double> prefix(logs.begin(), logs.begin() + static_cast<std::ptrdiff_t>(t) + 1);
        const double log_trend = library_result(prefix, 1600.0, 1)[t];
        ASSERT_TRUE(reference::same_bits(one_sided[t], trendsplit_internal::portable_exp(log_trend))) << "date " << t;
        ASSERT_TRUE(reference::same_bits(cycle[t], (logs[t] - log_trend) * 100.0)) << "date " << t;
    }
    std::string step = "t,v\n";
    for (int i = 0; i < 20; ++i) {
        // Ten rows of 1e-300, then ten of 1.7e308: a step of about 1400 in the logarithm. The
        // output must be refused as overflow, leaving only in.csv.
        step += "r" + std::to_string(i) + (i < 10 ? ",1e-300\n" : ",1.7e308\n");
    }
    write_file(path("in.csv"), step);
    const ToolRun overflow = run_writing_files({"--log"});
    EXPECT_EQ(overflow.status, 2);
    EXPECT_NE(overflow.err.find("its trend or cycle overflows double precision"), std::string::npos) << overflow.err;
    EXPECT_EQ(files(), std::vector<std::string>{"in.csv"});
}

// The gain chart draws each gain in its own colour: the trend's rises with
// the period (long cycles go to the trend), the cycle's falls.
TEST_F(ToolTest, GainChartDrawsEachGainAsItsOwn) {
    ASSERT_EQ(run({"--frequency", "4", "--gain-plot", path("gain.svg"), "-o", path("out.csv"), kGdpFile}).status, 0);
    const std::string svg = read_file(path("gain.svg"));
    // Each stroke colour marks one gain line: the first must rise, the second must fall.
    for (const auto& [colour, rises] : {std::pair{"#c2410c", true}, std::pair{"#1d4ed8", false}}) {
        const std::size_t line = svg.find(std::string("<polyline fill=\"none\" stroke=\"") + colour);
        ASSERT_NE(line, std::string::npos) << colour;
        const std::size_t points = svg.find("points=\"", line) + 8;
        const std::string list = svg.substr(points, svg.find('"', points) - points);
        // The y of the first point follows the first comma, and that of the last point follows the
        // last comma.
        const double first_y = std::stod(list.substr(list.find(',') + 1));
        const double last_y = std::stod(list.substr(list.rfind(',') + 1));
        // SVG's y grows downwards: a rising gain ends higher up.
        EXPECT_EQ(last_y < first_y, rises) << colour;
    }
}

// The delimiter is guessed from the header's fields, not from the commas
// inside quoted names.
TEST_F(ToolTest, DelimiterGuessSkipsQuotedCommas) {
    // Quoted header names hold commas, fields are separated by semicolons and values have a
    // decimal comma: 100,5 for i = 0 is 100.5, and 104,5 for i = 2 is 104.5.
    std::string content = "\"quarter, as labelled\";\"gdp, billions\"\n";
    std::vector<double> y;
    for (int i = 0; i < 8; ++i) {
        y.push_back(100.5 + i * i);
        content += "Q" + std::to_string(i) + ";" + std::to_string(100 + i * i) + ",5\n";
    }
    write_file(path("in.csv"), content);
    const ToolRun result = run({"--trend-only", path("in.csv")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(reference::same_bits(parse_plain_csv(result.out).column("trend"), library_result(y, 1600.0, 1)));
}

// One group alone shares its sequence with no other: its numeric columns
// are series, not a time axis.
TEST_F(ToolTest, OneGroupHasNoSharedTimeAxis) {
    std::string content = "store,sales\n";
    std::vector<double> y;
    for (int i = 0; i < 8; ++i) {
        // The values are 10 + i (i mod 3): 10, 11, 14, 10, 14, 20, 10, 17.
        y.push_back(10.0 + i * (i % 3));
        content += "A," + format(y.back()) + "\n";
    }
    write_file(path("in.csv"), content);
    const ToolRun result = run({"--by", "store", path("in.csv")});
    ASSERT_EQ(result.status, 0) << result.err;
    const Table table = parse_plain_csv(result.out);
    // With one store, sales is the only series and gets plain trend and cycle names.
    EXPECT_EQ(table.header, (std::vector<std::string>{"store", "sales", "trend", "cycle"}));
    EXPECT_TRUE(reference::same_bits(table.column("trend"), library_result(y, 1600.0, 1)));
}

// --gaps fill: the trend runs through missing cells (the weighted solve with
// weight 0 there), their cycle stays empty, and the chart leaves the data's
// gap open while the trend crosses it.
TEST_F(ToolTest, GapsAreFilledWhenAsked) {
    std::vector<double> y = reference::gdp_series();
    std::string content = "quarter,gdp\n";
    for (std::size_t i = 0; i < y.size(); ++i) {
        // Rows 60, 61 and 120 become NA in the file and NaN in y, the input of the weighted call.
        const bool missing = i == 60 || i == 61 || i == 120;
        if (missing) {
            y[i] = std::numeric_limits<double>::quiet_NaN();
        }
        content += "q" + std::to_string(i) + "," + (missing ? std::string("NA") : format(y[i])) + "\n";
    }
    write_file(path("in.csv"), content);
    // Gaps inside the values are refused unless --gaps fill is given.
    EXPECT_EQ(run_writing_files({}).status, 2);
    const ToolRun result = run_writing_files({"--gaps", "fill"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<double> expected(y.size());
    // The library's weighted solve on y, NaNs included, gives the trend the tool must write.
    ASSERT_EQ(trendsplit_weighted(y.data(), nullptr, static_cast<std::uint32_t>(y.size()), 1600.0, expected.data(), 1,
                                  nullptr, nullptr),
              TRENDSPLIT_OK);
    const Table table = parse_plain_csv(read_file(path("out.csv")));
    EXPECT_TRUE(reference::same_bits(table.column("trend"), expected));
    for (const std::size_t i : {60u, 61u, 120u}) {
        // Field 3, the cycle, is empty at each gap.
        EXPECT_EQ(table.rows[i][3], "") << i;
    }
    const std::string svg = read_file(path("out.svg"));
    std::size_t lines = 0;
    const std::string data_line = "<polyline fill=\"none\" stroke=\"#6b7280\"";
    for (std::size_t at = svg.find(data_line); at != std::string::npos; at = svg.find(data_line, at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 3u);  // the data in three pieces around its two gaps
    // --gaps fill together with --one-sided is refused.
    EXPECT_EQ(run({"--gaps", "fill", "--one-sided", path("in.csv")}).status, 2);
}

// Under an address-space limit below its need the tool ends with status 1
// and its message, every thread joined and no temporary file left: never a
// crash. The limits step from where it cannot start its threads to where
// it cannot hold the table.
TEST_F(ToolTest, RunningOutOfMemoryEndsCleanly) {
#ifdef TRENDSPLIT_SANITIZED
    GTEST_SKIP() << "a sanitized tool needs more address space than these limits give";
#endif
    // 30 series, s0 to s29, over 20000 rows, with values 100 + (i (k + 3)) mod 97 plus 0.25,
    // enough data for the small limits to fail.
    std::string content = "t";
    for (int k = 0; k < 30; ++k) {
        content += ",s" + std::to_string(k);
    }
    content += "\n";
    for (int i = 0; i < 20000; ++i) {
        content += "r" + std::to_string(i);
        for (int k = 0; k < 30; ++k) {
            content += "," + std::to_string(100 + (i * (k + 3)) % 97) + ".25";
        }
        content += "\n";
    }
    write_file(path("in.csv"), content);
    int refused = 0;
    // Limits for ulimit -v, in kilobytes, from about 20 MB to about 400 MB.
    for (const int kilobytes : {20000, 60000, 120000, 240000, 400000}) {
        SCOPED_TRACE(kilobytes);
        const std::string command = "ulimit -v " + std::to_string(kilobytes) + "; " +
                                    shell_quote(TRENDSPLIT_TOOL_PATH) + " -o " + shell_quote(path("out.csv")) +
                                    " --plot " + shell_quote(path("out.svg")) + " " + shell_quote(path("in.csv")) +
                                    " > /dev/null 2> " + shell_quote(path("err"));
        // Run through sh -c, so the ulimit binds that shell and the tool alone and never the test
        // process.
        const int raw = std::system(("sh -c " + shell_quote(command)).c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        const int status = WEXITSTATUS(raw);
        const std::string err = read_file(path("err"));
        fs::remove(path("err"));
        // Under a limit high enough, success must leave exactly the input and both outputs; the
        // outputs are removed before the next limit.
        if (status == 0) {
            std::vector<std::string> names = files();
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, (std::vector<std::string>{"in.csv", "out.csv", "out.svg"}));
            fs::remove(path("out.csv"));
            fs::remove(path("out.svg"));
            continue;
        }
        ++refused;
        // A refusal must give status 1, an out-of-memory message and a directory holding only
        // in.csv; a crash would already have failed the WIFEXITED check above.
        EXPECT_EQ(status, 1) << err;
        EXPECT_TRUE(err.find("out of memory") != std::string::npos ||
                    err.find("not enough memory") != std::string::npos)
            << err;
        EXPECT_EQ(files(), std::vector<std::string>{"in.csv"});
    }
    // At least one limit must be too small, or the loop checked no refusal at all.
    EXPECT_GT(refused, 0);
}

}  // namespace
