// The command-line tool, run as a user runs it: its CSV output is checked
// against the library's own results bit for bit and against the dense
// extended-precision solve; bad input must give exit status 2, a message
// naming the line, and no output file.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "loaded_library.hpp"
#include "reference.hpp"

namespace fs = std::filesystem;

namespace {

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void write_file(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string shell_quote(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

class ToolTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "trendsplit-tool-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the tool with `arguments`, standard input from `input_file` if
    // given.
    ToolRun run(const std::vector<std::string>& arguments, const std::string& input_file = "") const {
        std::string command = shell_quote(TRENDSPLIT_TOOL_PATH);
        for (const std::string& argument : arguments) {
            command += " " + shell_quote(argument);
        }
        command += " < " + shell_quote(input_file.empty() ? "/dev/null" : input_file);
        command += " > " + shell_quote((dir_ / "stdout").string()) + " 2> " + shell_quote((dir_ / "stderr").string());
        const int raw = std::system(command.c_str());
        return ToolRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(dir_ / "stdout"), read_file(dir_ / "stderr")};
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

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

    fs::path dir_;
};

// A CSV table as header names and columns of text.
struct Table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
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
    Table table;
    std::istringstream lines(text);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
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

std::vector<double> library_result(const std::vector<double>& y, double lambda, int want_trend) {
    std::vector<double> out(y.size());
    EXPECT_EQ(trendsplit_symbol()(y.data(), static_cast<std::uint32_t>(y.size()), lambda, out.data(), want_trend),
              TRENDSPLIT_OK);
    return out;
}

const std::string kGdpFile = TRENDSPLIT_DATA_DIR "/us-real-gdp-quarterly.csv";

TEST_F(ToolTest, GdpSeriesMatchesLibraryAndDenseSolve) {
    const ToolRun result = run({"--lambda", "1600", kGdpFile});
    ASSERT_EQ(result.status, 0) << result.err;
    const Table table = parse_plain_csv(result.out);
    ASSERT_EQ(table.header, (std::vector<std::string>{"quarter", "real_gdp", "trend", "cycle"}));
    ASSERT_EQ(table.rows.size(), 203u);
    EXPECT_EQ(table.rows.front().front(), "1959Q1");
    EXPECT_EQ(table.rows.back().front(), "2009Q3");

    const std::vector<double> y = reference::gdp_series();
    EXPECT_TRUE(reference::same_bits(table.column("real_gdp"), y));
    const std::vector<double> trend = table.column("trend");
    EXPECT_TRUE(reference::same_bits(trend, library_result(y, 1600.0, 1)));
    EXPECT_TRUE(reference::same_bits(table.column("cycle"), library_result(y, 1600.0, 0)));

    const std::vector<long double> expected = reference::dense_trend(y, 1600.0);
    const double tolerance = 4.0 * std::numeric_limits<double>::epsilon() * (1.0 + 16.0 * 1600.0) * reference::max_abs(y);
    for (std::size_t i = 0; i < y.size(); ++i) {
        EXPECT_NEAR(static_cast<long double>(trend[i]), expected[i], tolerance) << "row " << i;
    }
}

TEST_F(ToolTest, StandardInputEqualsFileInput) {
    const ToolRun from_file = run({kGdpFile});
    const ToolRun from_input = run({"-"}, kGdpFile);
    ASSERT_EQ(from_file.status, 0);
    ASSERT_EQ(from_input.status, 0) << from_input.err;
    EXPECT_EQ(from_input.out, from_file.out);
}

// Labels that need quotes come back quoted; each value column is followed by
// the parts asked for, each equal to the library's own result.
TEST_F(ToolTest, SeveralColumnsAndParts) {
    std::string csv = "period,a,note,b\r\n";
    const std::vector<double> a = reference::wavy_series(12, 1), b = reference::wavy_series(12, 2);
    for (std::size_t i = 0; i < a.size(); ++i) {
        csv += "\"P," + std::to_string(i) + "\"," + std::to_string(a[i]) + ",x," + std::to_string(b[i]) + "\r\n";
    }
    write_file(path("in.csv"), csv);
    const Table input = parse_plain_csv(csv);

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
        EXPECT_NE(result.out.find("\n\"P,0\","), std::string::npos);
        const Table output = parse_plain_csv(result.out);
        ASSERT_EQ(output.header, c.header);
        std::string series;
        for (std::size_t k = 1; k < c.header.size(); ++k) {
            const std::string& name = c.header[k];
            const bool is_trend = name.size() >= 5 && name.compare(name.size() - 5, 5, "trend") == 0;
            const bool is_cycle = name.size() >= 5 && name.compare(name.size() - 5, 5, "cycle") == 0;
            if (!is_trend && !is_cycle) {
                series = name;
                EXPECT_TRUE(reference::same_bits(output.column(name), input.column(name))) << name;
            } else {
                const std::vector<double> expected = library_result(input.column(series), 1600.0, is_trend ? 1 : 0);
                EXPECT_TRUE(reference::same_bits(output.column(name), expected)) << name;
            }
        }
    }
}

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
        {"empty cell", header + "Q0,\n" + good_rows, {}, "in.csv:2: column 2 (gdp): the cell is empty"},
        {"infinite value", header + good_rows + "Q8,inf\n", {}, "in.csv:10: column 2 (gdp): 'inf' is not a finite number"},
        {"ragged row", header + "Q0,100\nQ9,1,2\n" + good_rows, {}, "in.csv:3: the row has 3 fields, the header has 2"},
        {"missing column", header + good_rows, {"--column", "gnp"}, "in.csv:1: no column named 'gnp'"},
        {"label column", header + good_rows, {"--column", "1"}, "in.csv:1: column 1 (quarter) holds the labels"},
        {"too short", header + "Q0,1\nQ1,2\nQ2,3\nQ3,4\nQ4,5\n", {}, "column 2 (gdp) has 5 observations; at least 6 are needed"},
        {"unterminated quote", header + good_rows + "\"Q8,1\n", {}, "in.csv:10: malformed CSV"},
        {"empty input", "", {}, "in.csv: no header row"},
        {"negative weight", header + good_rows, {"--lambda", "-1"}, "--lambda: expected a finite weight of 0 or more, got '-1'"},
        {"NaN weight", header + good_rows, {"--lambda", "nan"}, "--lambda: expected a finite weight"},
        {"text weight", header + good_rows, {"--lambda", "smooth"}, "--lambda: expected a finite weight"},
        {"zero frequency", header + good_rows, {"--frequency", "0"}, "--frequency: expected a whole number"},
        {"both weights", header + good_rows, {"--lambda", "1", "--frequency", "4"}, "excludes"},
        {"singular weight", header + good_rows, {"--lambda", "1e16"},
         "column 2 (gdp): the smoothing weight makes the system singular in double precision; use a smaller weight"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path("in.csv"), c.content);
        std::vector<std::string> arguments = c.arguments;
        for (const std::string& extra : {std::string("-o"), path("out.csv"), std::string("--plot"), path("out.svg"),
                                         path("in.csv")}) {
            arguments.push_back(extra);
        }
        const ToolRun result = run(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(files(), std::vector<std::string>{"in.csv"});
        EXPECT_TRUE(result.out.empty());
    }
}

TEST_F(ToolTest, UnreadableFileIsNamed) {
    const ToolRun result = run({path("absent.csv")});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("cannot open " + path("absent.csv")), std::string::npos) << result.err;
}

TEST_F(ToolTest, ChartIsWellFormedAndRenders) {
    const ToolRun result = run({"-o", path("gdp.csv"), "--plot", path("gdp.svg"), kGdpFile});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.empty());
    EXPECT_EQ(read_file(path("gdp.csv")), run({kGdpFile}).out);

    const std::string svg = read_file(path("gdp.svg"));
    EXPECT_NE(svg.find("real_gdp: trend and cycle, \xCE\xBB = 1600"), std::string::npos);
    EXPECT_NE(svg.find(">1959Q1<"), std::string::npos);
    EXPECT_EQ(std::system(("xmllint --noout " + shell_quote(path("gdp.svg"))).c_str()), 0);
    ASSERT_EQ(std::system(("rsvg-convert -o " + shell_quote(path("gdp.png")) + " " + shell_quote(path("gdp.svg"))).c_str()), 0);
    EXPECT_EQ(read_file(path("gdp.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
}

}  // namespace
