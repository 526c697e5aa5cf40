/*
 * Parses numeric cells and picks the columns of a read CsvTable that are to be filtered.
 * select_series checks that the header has a label and at least one more column, resolves the
 * columns either by looking at each column's first non-empty cell or through find_column, checks
 * the row count, and then read_series converts every cell with parse_number. Faults raise
 * InputError naming the source, the line and the column. Columns are 0-based in the code and
 * 1-based in messages.
 */
#include "series_columns.hpp"

#include <charconv>
#include <cmath>

std::optional<double> parse_number(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    // std::from_chars accepts a leading minus but not a plus, so the plus is dropped here.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "1.5x" fails; isfinite rejects the "inf" and "nan" that
    // from_chars accepts, and a value out of range fails through the error code. Example: " +2.5e3
    // " gives 2500.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

namespace {

std::string describe_column(const CsvTable& table, std::size_t column) {
    return "column " + std::to_string(column + 1) + " (" + table.header[column] + ")";
}

// The position of a requested column: its header name first, else a 1-based
// position.
std::size_t find_column(const CsvTable& table, const std::string& request, const std::string& source) {
    // The search starts after the label, so the label's name is never taken as a series; a name
    // beats a number, so a column named "3" wins over position 3, and of duplicate names the first
    // wins.
    for (std::size_t column = 1; column < table.header.size(); ++column) {
        if (table.header[column] == request) {
            return column;
        }
    }
    std::size_t position = 0;
    const auto [end, error] = std::from_chars(request.data(), request.data() + request.size(), position);
    // Only a plain unsigned decimal is a position: "-2", "2x" and "" fall through to the error.
    // Example: "3" gives index 2.
    if (error == std::errc() && end == request.data() + request.size() && !request.empty()) {
        if (position == 1) {
            throw InputError(source + ":1: column 1 (" + table.header[0] +
                             ") holds the labels and cannot be filtered");
        }
        if (position >= 2 && position <= table.header.size()) {
            return position - 1;
        }
    }
    throw InputError(source + ":1: no column named '" + request + "' (nor a column number from 2 to " +
                     std::to_string(table.header.size()) + ")");
}

Series read_series(const CsvTable& table, std::size_t column, const std::string& source) {
    Series series{table.header[column], column, {}};
    series.values.reserve(table.rows.size());
    for (const CsvRow& row : table.rows) {
        const std::string& cell = row.fields[column];
        const std::optional<double> value = parse_number(cell);
        if (!value) {
            // Empty cells are reported as such, since quoting nothing would be unclear.
            const std::string what = cell.empty() ? "the cell is empty" : "'" + cell + "' is not a finite number";
            throw InputError(source + ":" + std::to_string(row.line) + ": " + describe_column(table, column) +
                             ": " + what);
        }
        series.values.push_back(*value);
    }
    return series;
}

}  // namespace

std::vector<Series> select_series(const CsvTable& table, const std::vector<std::string>& requests,
                                  std::size_t minimum_count, const std::string& source) {
    if (table.header.size() < 2) {
        throw InputError(source + ":1: the header names " + std::to_string(table.header.size()) +
                         " column; a label column and at least one series are needed");
    }
    std::vector<std::size_t> columns;
    if (requests.empty()) {
        // A column holds a series when its first non-empty cell is a number;
        // its other cells are then checked like those of a requested one.
        for (std::size_t column = 1; column < table.header.size(); ++column) {
            // A column whose cells are all empty is chosen too, and read_series then reports its
            // first empty cell.
            auto row = table.rows.begin();
            while (row != table.rows.end() && row->fields[column].empty()) {
                ++row;
            }
            if (row == table.rows.end() || parse_number(row->fields[column])) {
                columns.push_back(column);
            }
        }
        // Every column is chosen when there are no rows, so columns is empty only with rows
        // present and rows.front() exists.
        if (columns.empty()) {
            throw InputError(source + ":" + std::to_string(table.rows.front().line) +
                             ": no column after the label holds numbers; choose one with --column");
        }
    } else {
        for (const std::string& request : requests) {
            columns.push_back(find_column(table, request, source));
        }
    }

    std::vector<Series> chosen;
    for (std::size_t column : columns) {
        // The row count is the same for all columns, so this fails on the first chosen column.
        if (table.rows.size() < minimum_count) {
            throw InputError(source + ": " + describe_column(table, column) + " has " +
                             std::to_string(table.rows.size()) + " observations; at least " +
                             std::to_string(minimum_count) + " are needed");
        }
        chosen.push_back(read_series(table, column, source));
    }
    return chosen;
}
