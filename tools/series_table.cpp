#include "series_table.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "input_error.hpp"

std::optional<double> parse_number(std::string_view text, NumberProblem* problem) {
    const auto fail = [&](const char* reason) -> std::optional<double> {
        if (problem != nullptr) {
            problem->reason = reason;
        }
        return std::nullopt;
    };
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return fail("is empty");
    }
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
            return fail("is not a finite number");
        }
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size() || text.empty()) {
        return fail("is not a finite number");
    }
    if (error == std::errc::result_out_of_range) {
        // Too large or too small for binary64: strtod says which.
        const double rounded = std::strtod(std::string(text).c_str(), nullptr);
        return fail(std::fabs(rounded) >= 1.0 ? "is too large for a double"
                                              : "is too small for a double (it would round to zero)");
    }
    if (error != std::errc() || !std::isfinite(value)) {
        return fail("is not a finite number");
    }
    return value;
}

void LabelColumn::push_back(std::string_view label) {
    if (count_ % kBlock == 0) {
        block_starts_.push_back(bytes_.size());
    }
    std::size_t length = label.size();
    while (length >= 0x80) {
        bytes_ += static_cast<char>(0x80 | (length & 0x7f));
        length >>= 7;
    }
    bytes_ += static_cast<char>(length);
    bytes_ += label;
    ++count_;
}

namespace {

std::string describe_column(const std::vector<std::string>& header, std::size_t column) {
    return "column " + std::to_string(column + 1) + " (" + printable(header[column]) + ")";
}

std::string at_line(const std::string& source, std::size_t line) { return source + ":" + std::to_string(line) + ": "; }

// The position of a requested column: its header name first, else a 1-based
// position. A name that two columns share is refused.
std::size_t find_column(const std::vector<std::string>& header, const std::string& request,
                        const std::string& source) {
    std::size_t found = 0;
    for (std::size_t column = 1; column < header.size(); ++column) {
        if (header[column] != request) {
            continue;
        }
        if (found != 0) {
            throw InputError(at_line(source, 1) + describe_column(header, found) + " and " +
                             describe_column(header, column) + " have the same name; choose one by its number");
        }
        found = column;
    }
    if (found != 0) {
        return found;
    }
    std::size_t position = 0;
    const auto [end, error] = std::from_chars(request.data(), request.data() + request.size(), position);
    if (error == std::errc() && end == request.data() + request.size() && !request.empty()) {
        if (position == 1) {
            throw InputError(at_line(source, 1) + describe_column(header, 0) +
                             " holds the labels and cannot be filtered");
        }
        if (position >= 2 && position <= header.size()) {
            return position - 1;
        }
    }
    throw InputError(at_line(source, 1) + "no column named '" + printable(request) +
                     "' (nor a column number from 2 to " + std::to_string(header.size()) + ")");
}

// A column being read. A requested column is a series from the start; any
// other is a series once its first non-empty cell is a number, and is dropped
// when that cell is not.
struct Column {
    enum class Kind { undecided, series, dropped };
    std::size_t index;
    Kind kind;
    std::size_t first_empty_line = 0;  // while undecided
    Observations values;
};

void refuse_cell(const std::string& source, std::size_t line, const std::vector<std::string>& header,
                 std::size_t column, std::string_view cell, const NumberProblem& problem) {
    const std::string what = cell.empty() ? "the cell is empty" : "'" + printable(cell) + "' " + problem.reason;
    throw InputError(at_line(source, line) + describe_column(header, column) + ": " + what);
}

}  // namespace

SeriesTable read_series_table(CsvReader& reader, const std::vector<std::string>& requests,
                              std::size_t minimum_count) {
    const std::string& source = reader.source();
    if (!reader.next_row()) {
        throw InputError(source + ": no header row: the input is empty");
    }
    std::vector<std::string> header;
    for (std::size_t k = 0; k < reader.size(); ++k) {
        header.emplace_back(reader.field(k));
    }
    if (header.size() < 2) {
        throw InputError(at_line(source, reader.line()) + "the header names " + std::to_string(header.size()) +
                         " column; a label column and at least one series are needed");
    }

    // The only column after the label is the series, as if it were named.
    std::vector<std::string> named = requests;
    if (named.empty() && header.size() == 2) {
        named.push_back("2");
    }
    std::vector<Column> columns;
    for (const std::string& request : named) {
        const std::size_t index = find_column(header, request, source);
        for (const Column& earlier : columns) {
            if (earlier.index == index) {
                throw InputError(at_line(source, 1) + describe_column(header, index) + " is chosen twice");
            }
        }
        columns.push_back(Column{index, Column::Kind::series, 0, {}});
    }
    if (named.empty()) {
        for (std::size_t index = 1; index < header.size(); ++index) {
            columns.push_back(Column{index, Column::Kind::undecided, 0, {}});
        }
    }

    SeriesTable table;
    table.label_name = header[0];
    std::size_t first_row_line = 0;
    NumberProblem problem;
    while (reader.next_row()) {
        const std::size_t line = reader.line();
        if (reader.size() != header.size()) {
            throw InputError(at_line(source, line) + "the row has " + std::to_string(reader.size()) +
                             " fields, the header has " + std::to_string(header.size()));
        }
        if (first_row_line == 0) {
            first_row_line = line;
        }
        table.labels.push_back(reader.field(0));
        for (Column& column : columns) {
            if (column.kind == Column::Kind::dropped) {
                continue;
            }
            const std::string_view cell = reader.field(column.index);
            if (column.kind == Column::Kind::undecided) {
                if (cell.empty()) {
                    column.first_empty_line = column.first_empty_line != 0 ? column.first_empty_line : line;
                    continue;
                }
                if (!parse_number(cell)) {
                    column.kind = Column::Kind::dropped;
                    continue;
                }
                column.kind = Column::Kind::series;
                if (column.first_empty_line != 0) {
                    refuse_cell(source, column.first_empty_line, header, column.index, {}, problem);
                }
            }
            const std::optional<double> value = parse_number(cell, &problem);
            if (!value) {
                refuse_cell(source, line, header, column.index, cell, problem);
            }
            column.values.push_back(*value);
        }
    }
    if (first_row_line == 0) {
        throw InputError(source + ": there are no rows of data after the header");
    }

    for (Column& column : columns) {
        if (column.kind != Column::Kind::series) {
            continue;  // text, or empty in every row
        }
        for (const Series& earlier : table.series) {
            if (header[earlier.column] == header[column.index]) {
                throw InputError(at_line(source, 1) + describe_column(header, earlier.column) + " and " +
                                 describe_column(header, column.index) +
                                 " have the same name; their results could not be told apart");
            }
        }
        if (header[column.index] == header[0]) {
            throw InputError(at_line(source, 1) + describe_column(header, column.index) +
                             " has the name of the label column; its results could not be told apart");
        }
        if (column.values.size() < minimum_count) {
            throw InputError(source + ": " + describe_column(header, column.index) + " has " +
                             std::to_string(column.values.size()) + " observations; at least " +
                             std::to_string(minimum_count) + " are needed");
        }
        column.values.shrink_to_fit();
        table.series.push_back(Series{header[column.index], column.index, std::move(column.values)});
    }
    if (table.series.empty()) {
        throw InputError(at_line(source, first_row_line) +
                         "no column after the label holds numbers; choose one with --column");
    }
    table.labels.shrink_to_fit();
    return table;
}
