// The tool's CSV reading on its own: whatever size of chunks the input is cut
// into, and wherever a cut falls (between a CR and its LF, inside a quoted
// label that holds a line break), a refusal names the same line as when the
// input is read in one piece, and that line is the file's.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "csv_reader.hpp"
#include "input_error.hpp"
#include "series_table.hpp"

namespace {

// The message refusing `text` read in chunks of `chunk_bytes` (0: as the
// tool chooses), or "" when it is read.
std::string refusal(const std::string& text, std::size_t chunk_bytes, const std::optional<std::string>& by) {
    try {
        CsvReader reader(text, "in.csv");
        read_series_table(reader, {}, by, chunk_bytes);
    } catch (const InputError& error) {
        return error.what();
    }
    return "";
}

TEST(CsvReading, EveryChunkSizeNamesTheFilesLine) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> by;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"CRLF line ends", "t,v\r\n1,1\r\n2,2\r\n3,3\r\n4,x\r\n5,5\r\n6,6\r\n", {},
         "in.csv:5: column 2 (v): 'x' is not a finite number"},
        {"a quoted label holding CRLF", "t,v\r\n\"one\r\ntwo\",1\r\n2,2\r\n3,3\r\n4,4\r\n5,x\r\n6,6\r\n", {},
         "in.csv:7: column 2 (v): 'x' is not a finite number"},
        // A lone CR ends a line, as in files with CR line ends.
        {"a quoted label holding a lone CR", "t,v\n\"one\rtwo\",1\n2,2\n3,3\n4,x\n5,5\n6,6\n", {},
         "in.csv:6: column 2 (v): 'x' is not a finite number"},
        {"CR line ends", "t,v\r1,1\r2,2\r3,3\r4,4\r5,5\r6,x\r", {}, "in.csv:7: column 2 (v): 'x' is not a finite number"},
        {"a date twice in a group after a two-line label",
         "note,id,year,v\r\n\"x\r\ny\",a,2001,1\r\nz,a,2002,2\r\nz,a,2001,3\r\n", std::string("id"),
         "in.csv:5: column 3 (year) (group 'a'): the date '2001' is also on line 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = refusal(c.text, 0, c.by);
        EXPECT_EQ(whole.find(c.message), 0u) << whole;
        for (std::size_t chunk = 1; chunk <= c.text.size() + 1; ++chunk) {
            ASSERT_EQ(refusal(c.text, chunk, c.by), whole) << "chunks of " << chunk << " bytes";
        }
    }
}

// A missing value inside a span is the library's to refuse when it splits
// the series; its words name the empty cell's line in the file, read in
// chunks of any size: here after labels of two lines, in rows out of date
// order.
TEST(CsvReading, AMissingValueInsideASpanIsNamedByItsLine) {
    const std::string text =
        "id,t,v\r\n\"a\r\n\",2,\r\n\"a\r\n\",1,1\r\n\"a\r\n\",3,3\r\n\"a\r\n\",4,NA\r\n\"a\r\n\",5,5\r\n";
    for (std::size_t chunk = 0; chunk <= text.size() + 1; ++chunk) {
        CsvReader reader(text, "in.csv");
        const SeriesTable table = read_series_table(reader, {}, std::string("id"), chunk);
        ASSERT_EQ(table.series.size(), 1u);
        EXPECT_EQ(missing_inside("in.csv", table, table.series[0], 0, 0),
                  "in.csv:2: column 3 (v) (group 'a\\x0d\\x0a'): the empty cell is NaN inside its values (only "
                  "leading and trailing missing values are not data); --gaps fill fills them as missing dates")
            << "chunks of " << chunk << " bytes";
        const std::string marked = missing_inside("in.csv", table, table.series[0], 0, 3);
        EXPECT_EQ(marked.rfind("in.csv:8: column 3 (v) (group 'a\\x0d\\x0a'): the cell 'NA' is NaN inside", 0), 0u)
            << marked << ", chunks of " << chunk << " bytes";
    }
}

// The series lie side by side in one table whose rows first hold a place
// for every column that may still be one: a column found to hold text in a
// later chunk, and one empty to the end, give up their places without
// moving any series' values.
TEST(CsvReading, SeriesKeepTheirValuesWheneverAColumnIsDropped) {
    const std::string text = "t,a,code,note,b,empty\n1,1,x,,10,\n2,2,x,,20,\n3,3,y,late text,30,\n4,4,y,,40,\n";
    for (std::size_t chunk = 0; chunk <= text.size() + 1; ++chunk) {
        CsvReader reader(text, "in.csv");
        const SeriesTable table = read_series_table(reader, {}, {}, chunk);
        ASSERT_EQ(table.series.size(), 2u) << "chunks of " << chunk << " bytes";
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(table.series[0].values[i], 1.0 + i) << "chunks of " << chunk << " bytes";
            EXPECT_EQ(table.series[1].values[i], 10.0 * (1 + i)) << "chunks of " << chunk << " bytes";
        }
        EXPECT_EQ(table.series[1].name, "b");
    }
}

}  // namespace
