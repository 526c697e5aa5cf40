// The series of a CSV file, read in one pass and kept compactly: text columns
// packed in one arena each, each chosen series as doubles.
#ifndef TRENDSPLIT_TOOLS_SERIES_TABLE_HPP
#define TRENDSPLIT_TOOLS_SERIES_TABLE_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cells.hpp"
#include "csv_reader.hpp"
#include "observations.hpp"

// A chosen series: one value per row of the file, NaN where its cell holds a
// missing mark (the mark in the NaN's payload, for missing_inside()); its
// values are its column of the table's values.
struct Series {
    std::string name;
    std::size_t column;  // 0-based position in the file
    ColumnView values;
};

// A column copied as text. The grouping column is not: its cells are the
// names of the rows' groups.
struct TextColumn {
    std::string name;
    std::size_t column;
    TextCells cells;
    bool names_groups = false;
};

// Rows of a table in some order, by their numbers.
using RowOrder = std::vector<std::uint32_t, HugePageAllocator<std::uint32_t>>;

// The lines of a run of rows read together: row first_row + k starts on
// line first_line + k, or, where records span lines or blank lines stand
// between them, on first_line + offsets[k].
struct LineRun {
    std::size_t first_row, first_line;
    std::vector<std::uint32_t> offsets;
};

struct SeriesTable {
    SeriesTable() = default;
    SeriesTable(SeriesTable&&) = default;  // the series' views stay on the moved values
    SeriesTable(const SeriesTable&) = delete;
    SeriesTable& operator=(const SeriesTable&) = delete;

    std::size_t rows = 0;
    // The series' values side by side, row after row as the file holds
    // them: value i of series s at values[i * series.size() + s].
    Observations values;
    // The columns copied to the output: the label column alone, or, with
    // groups, every column that is not a series.
    std::vector<TextColumn> texts;
    std::vector<Series> series;
    std::size_t column_count = 0;  // in the file
    std::size_t first_row_line = 0;  // the line of the first row of data
    // With groups: the group of each row (numbered by first appearance) and
    // the value of the grouping column that names each group.
    std::vector<std::uint32_t, HugePageAllocator<std::uint32_t>> group_of_row;
    std::vector<std::string> group_names;
    // With groups and a time axis (a column whose name says it holds dates,
    // each cell a number or a date) whose order is not the file's: the rows,
    // group after group, each group's in date order. Empty otherwise: the
    // file's order is the dates'.
    RowOrder time_order;
    // Observations per year that the dates show (the label column's, or
    // with groups the time axis'), 0 where they show none.
    double per_year = 0.0;
    std::vector<LineRun> line_runs;
    bool grouped() const { return !group_names.empty(); }
    // The file's line on which a row starts.
    std::size_t line_of_row(std::size_t row) const;
};

// The cells of a text column of `table`, in order from row `first`.
class TextCursor {
public:
    TextCursor(const SeriesTable& table, const TextColumn& column, std::size_t first)
        : table_(table), cells_(column.cells, column.names_groups ? 0 : first), row_(first),
          names_groups_(column.names_groups) {}
    std::string_view next() {
        return names_groups_ ? std::string_view(table_.group_names[table_.group_of_row[row_++]]) : cells_.next();
    }

private:
    const SeriesTable& table_;
    TextCells::Cursor cells_;
    std::size_t row_;
    bool names_groups_;
};

// Reads the whole table from `reader`: the first row is the header, the first
// column holds labels. Each request is a header name or a 1-based column
// position (column 1 is the label); with no requests, every column after the
// label whose first non-empty cell is a number (a column empty in every row
// is skipped), or the only column after the label. With `group_by`, a column
// named the same way: rows with the same value in it form one series of each
// chosen column, and that column is not a series; with groups, a column whose
// name says it holds dates is no series unless requested, and the first such
// column whose cells are all numbers or all dates orders each group's rows.
// Every chosen cell must be a number or a missing mark (which of its missing
// cells lie inside a series' span, and how many values a series holds, is
// the library's to say when it splits it: missing_inside() words its
// refusal), and no two chosen series (nor a series and the label column) may
// share a name. Throws InputError naming the source, the line and the
// column: for the first fault in the file's order.
//
// The rows are parsed on all processors, in chunks of about `chunk_bytes`
// (0: chosen from the input's size) taken a wave at a time; any chunk size
// reads the same table, or refuses it with the same message.
SeriesTable read_series_table(CsvReader& reader, const std::vector<std::string>& requests,
                              const std::optional<std::string>& group_by = {}, std::size_t chunk_bytes = 0);

// The words for a missing value inside the span of `series` at `row` (with
// groups, in `group`), as the library refuses it: the file's line, the
// column, the cell as written, and the option that fills missing dates.
std::string missing_inside(const std::string& source, const SeriesTable& table, const Series& series,
                           std::uint32_t group, std::size_t row);

#endif
