// Which columns of a CSV table are what: the header, the columns asked for
// by name or number, the series to read and how far each has been read.
#ifndef TRENDSPLIT_TOOLS_COLUMN_ROLES_HPP
#define TRENDSPLIT_TOOLS_COLUMN_ROLES_HPP

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "csv_reader.hpp"

// A column being read. A requested column is a series from the start; any
// other is a series once its first non-empty cell is a number, and is dropped
// when that cell is not.
struct Column {
    enum class Kind { undecided, series, dropped };
    std::size_t index;
    Kind kind;
    std::size_t slot = static_cast<std::size_t>(-1);  // its place in each row of the table's values
};

// The position of a requested column: its header name first, else a 1-based
// position. A name that two columns share is refused.
std::size_t find_column(const std::vector<std::string>& header, const std::string& request,
                        const std::string& source, bool label_allowed = false);

// The header row, the first row of `rows`. A file separated by another
// character than the reader's reads as one column: the message says which
// one it seems to use.
std::vector<std::string> read_header(CsvRows& rows, char delimiter, const std::string& source,
                                     std::size_t first_line);

// The columns to read as series: those requested, or, with no requests,
// every column after the label (apart from the grouping column and, with
// groups, a column whose name says it holds dates) as a candidate; the only
// such column counts as requested.
std::vector<Column> choose_columns(const std::vector<std::string>& header, const std::vector<std::string>& requests,
                                   const std::optional<std::size_t>& by, const std::string& source);

#endif
