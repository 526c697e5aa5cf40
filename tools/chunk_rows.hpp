// The rows of one chunk of a CSV table, parsed on their own: what a wave of
// chunks read side by side hands to the table built in the file's order.
#ifndef TRENDSPLIT_TOOLS_CHUNK_ROWS_HPP
#define TRENDSPLIT_TOOLS_CHUNK_ROWS_HPP

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cells.hpp"

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// A cell of a chunk: its row and line within the chunk, and for a missing
// cell its mark.
struct Place {
    std::size_t row = kNone;
    std::size_t line = 0;
    int mark = 0;
    bool found() const { return row != kNone; }
};

// What one chunk holds of a column: its first cell that is not missing, and
// its first cell that is neither missing nor a number.
struct ColumnEvents {
    Place first_present;
    bool first_present_is_number = false;
    Place first_bad;
    std::string bad_text;
    NumberProblem bad_problem;
};

// What to take from each row, once the header is known.
struct RowLayout {
    std::size_t fields = 0;               // the header's
    std::vector<std::size_t> numbers;     // the columns read as numbers, in the order of the requests
    std::vector<std::size_t> texts;       // the text columns whose cells are kept
    std::optional<std::size_t> by;
    char decimal_mark = '.';              // ',' where fields are separated by semicolons
};

// The rows of one chunk, parsed: their numbers, kept cells and groups (the
// groups numbered within the chunk), and what the chunk holds of each column
// and span. Reused from chunk to chunk; aligned to a cache line, as those of
// one wave are filled side by side by separate threads.
struct alignas(64) ChunkRows {
    std::size_t rows = 0;
    std::size_t lines = 0;                       // line breaks in the chunk
    std::size_t first_row_line = kNone;          // within the chunk
    std::vector<std::uint32_t> row_lines;        // the line each row starts on, within the chunk
    std::vector<std::vector<double>> values;     // per number column; NaN where the cell is not a number
    std::vector<TextCells> texts;                // per kept text column
    std::vector<std::uint32_t> group_of_row;
    std::vector<std::string> group_names;
    std::unordered_map<std::string, std::uint32_t> group_numbers;
    std::vector<std::uint32_t> table_groups;     // the table's number of each group, once the chunk is checked
    std::vector<ColumnEvents> columns;           // per number column
    // A row that ends the chunk: malformed, or with another number of fields
    // than the header. Rows before it were read.
    std::size_t error_row = kNone;
    std::size_t error_line = 0;
    std::string error;

    void reset(const RowLayout& layout) {
        rows = lines = 0;
        first_row_line = error_row = kNone;
        row_lines.clear();
        values.resize(layout.numbers.size());
        for (std::vector<double>& column : values) {
            column.clear();
        }
        texts.resize(layout.texts.size());
        for (TextCells& column : texts) {
            column.clear();
        }
        group_of_row.clear();
        group_names.clear();
        group_numbers.clear();
        columns.assign(layout.numbers.size(), ColumnEvents{});
    }
};

// Parses the rows of `text`, whole records, into `chunk`. Nothing here
// depends on the rows before: chunks are read in parallel, then merged in
// order.
void read_chunk(std::string_view text, char delimiter, const RowLayout& layout, ChunkRows& chunk);

#endif
