// The series of a CSV table: which columns are filtered, and their values.
#ifndef TRENDSPLIT_TOOLS_SERIES_COLUMNS_HPP
#define TRENDSPLIT_TOOLS_SERIES_COLUMNS_HPP

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "csv_table.hpp"

// A finite binary64 number in decimal or scientific notation, with optional
// surrounding blanks; nothing otherwise.
std::optional<double> parse_number(std::string_view text);

struct Series {
    std::string name;
    std::size_t column;  // 0-based position in the table
    std::vector<double> values;
};

// The series to filter. Each request is a header name or a 1-based column
// position (column 1 is the label); with no requests, every column after the
// label whose first non-empty value is a number. Every chosen cell must be a finite
// number, and each series needs at least `minimum_count` values. Throws
// InputError naming `source`, the line and the column.
std::vector<Series> select_series(const CsvTable& table, const std::vector<std::string>& requests,
                                  std::size_t minimum_count, const std::string& source);

#endif
