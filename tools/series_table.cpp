#include "series_table.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>

#include "input_error.hpp"

bool is_missing(std::string_view cell) {
    return cell.empty() || cell == "NA" || cell == "#N/A" || cell == "N/A" || cell == "NaN" || cell == "nan";
}

std::optional<double> parse_number(std::string_view text, NumberProblem* problem, char decimal_mark) {
    std::string with_point;
    if (decimal_mark == ',' && text.find(',') != std::string_view::npos) {
        // "1,5" is 1.5; a point beside the comma makes it no number.
        if (text.find('.') != std::string_view::npos) {
            if (problem != nullptr) {
                problem->reason = "is not a finite number";
            }
            return std::nullopt;
        }
        with_point = std::string(text);
        std::replace(with_point.begin(), with_point.end(), ',', '.');
        text = with_point;
    }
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

void LabelColumn::push_back(std::string_view cell) {
    if (count_ % kBlock == 0) {
        block_starts_.push_back(bytes_.size());
    }
    std::size_t length = cell.size();
    while (length >= 0x80) {
        bytes_ += static_cast<char>(0x80 | (length & 0x7f));
        length >>= 7;
    }
    bytes_ += static_cast<char>(length);
    bytes_ += cell;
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
                        const std::string& source, bool label_allowed = false) {
    std::size_t found = 0;
    bool matched = false;
    for (std::size_t column = label_allowed ? 0 : 1; column < header.size(); ++column) {
        if (header[column] != request) {
            continue;
        }
        if (matched) {
            throw InputError(at_line(source, 1) + describe_column(header, found) + " and " +
                             describe_column(header, column) + " have the same name; choose one by its number");
        }
        found = column;
        matched = true;
    }
    if (matched) {
        return found;
    }
    std::size_t position = 0;
    const auto [end, error] = std::from_chars(request.data(), request.data() + request.size(), position);
    if (error == std::errc() && end == request.data() + request.size() && !request.empty()) {
        if (position == 1 && !label_allowed) {
            throw InputError(at_line(source, 1) + describe_column(header, 0) +
                             " holds the labels and cannot be filtered");
        }
        if (position >= 1 && position <= header.size()) {
            return position - 1;
        }
    }
    throw InputError(at_line(source, 1) + "no column named '" + printable(request) + "' (nor a column number from " +
                     (label_allowed ? "1" : "2") + " to " + std::to_string(header.size()) + ")");
}

// Where a series stands within one group (the whole file without groups):
// its values so far, and the line of an empty cell after them, which is
// bad input if another value follows.
struct Span {
    std::size_t values = 0;
    std::size_t empty_after_line = 0;
    std::string empty_text;  // what that cell holds ("", "NA", ...)
};

// A column being read. A requested column is a series from the start; any
// other is a series once its first non-empty cell is a number, and is dropped
// when that cell is not.
struct Column {
    enum class Kind { undecided, series, dropped };
    std::size_t index;
    Kind kind;
    std::size_t leading_empties = 0;  // while undecided
    Observations values;
    std::vector<Span> spans;  // per group
};

std::string in_group(const SeriesTable& table, std::uint32_t group) {
    return table.grouped() ? " (group '" + printable(table.group_names[group]) + "')" : "";
}

}  // namespace

SeriesTable read_series_table(CsvReader& reader, const std::vector<std::string>& requests,
                              std::size_t minimum_count, const std::optional<std::string>& group_by) {
    const std::string& source = reader.source();
    if (!reader.next_row()) {
        throw InputError(source + ": no header row: the input is empty");
    }
    // Where fields are separated by semicolons, the comma is the decimal mark.
    const char decimal_mark = reader.delimiter() == ';' ? ',' : '.';
    std::vector<std::string> header;
    for (std::size_t k = 0; k < reader.size(); ++k) {
        header.emplace_back(reader.field(k));
    }
    if (header.size() < 2) {
        // A file separated by another character reads as one column.
        std::string hint;
        for (const char other : {',', ';', '\t'}) {
            if (other != reader.delimiter() && !header.empty() && header[0].find(other) != std::string::npos) {
                hint = other == '\t' ? " (the header holds tabs: separate the fields by commas or semicolons)"
                                     : std::string(" (the header holds '") + other + "': the file seems to use it "
                                       "between fields; choose it with --delimiter)";
                break;
            }
        }
        throw InputError(at_line(source, reader.line()) + "the header names " + std::to_string(header.size()) +
                         " column; a label column and at least one series are needed" + hint);
    }
    std::optional<std::size_t> by;
    if (group_by) {
        by = find_column(header, *group_by, source, true);
    }

    // The only column after the label (and the grouping column) is the
    // series, as if it were named.
    std::vector<std::string> named = requests;
    const std::size_t candidates = header.size() - 1 - (by && *by != 0 ? 1 : 0);
    if (named.empty() && candidates == 1) {
        for (std::size_t index = 1; index < header.size(); ++index) {
            if (!by || index != *by) {
                named.push_back(std::to_string(index + 1));
            }
        }
    }
    std::vector<Column> columns;
    for (const std::string& request : named) {
        const std::size_t index = find_column(header, request, source);
        for (const Column& earlier : columns) {
            if (earlier.index == index) {
                throw InputError(at_line(source, 1) + describe_column(header, index) + " is chosen twice");
            }
        }
        if (by && index == *by) {
            throw InputError(at_line(source, 1) + describe_column(header, index) +
                             " groups the rows and cannot also be a series");
        }
        columns.push_back(Column{index, Column::Kind::series, 0, {}, {}});
    }
    if (named.empty()) {
        for (std::size_t index = 1; index < header.size(); ++index) {
            if (!by || index != *by) {
                columns.push_back(Column{index, Column::Kind::undecided, 0, {}, {}});
            }
        }
    }

    SeriesTable table;
    table.column_count = header.size();
    std::vector<std::size_t> text_indices{0};
    if (by) {
        // With groups every column that is not a series is copied; which
        // ones are is known only at the end, so all are kept until then.
        text_indices.clear();
        for (std::size_t index = 0; index < header.size(); ++index) {
            text_indices.push_back(index);
        }
    }
    for (const std::size_t index : text_indices) {
        table.texts.push_back(TextColumn{header[index], index, {}});
    }
    std::unordered_map<std::string, std::uint32_t> group_numbers;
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
        for (TextColumn& text : table.texts) {
            text.cells.push_back(reader.field(text.column));
        }
        std::uint32_t group = 0;
        if (by) {
            const auto [found, added] = group_numbers.emplace(std::string(reader.field(*by)),
                                                              static_cast<std::uint32_t>(group_numbers.size()));
            if (added) {
                table.group_names.push_back(found->first);
            }
            group = found->second;
            table.group_of_row.push_back(group);
        }
        for (Column& column : columns) {
            if (column.kind == Column::Kind::dropped) {
                continue;
            }
            const std::string_view cell = reader.field(column.index);
            if (column.kind == Column::Kind::undecided) {
                if (is_missing(cell)) {
                    ++column.leading_empties;
                    continue;
                }
                if (!parse_number(cell, nullptr, decimal_mark)) {
                    column.kind = Column::Kind::dropped;
                    continue;
                }
                column.kind = Column::Kind::series;
                column.values.assign(column.leading_empties, std::numeric_limits<double>::quiet_NaN());
            }
            if (column.spans.size() <= group) {
                column.spans.resize(group + 1);
            }
            Span& span = column.spans[group];
            if (is_missing(cell)) {
                // Missing before the first value or after the last one; a
                // value after it makes it a gap, which is refused, naming
                // the gap's first cell.
                if (span.values > 0 && span.empty_after_line == 0) {
                    span.empty_after_line = line;
                    span.empty_text = cell;
                }
                column.values.push_back(std::numeric_limits<double>::quiet_NaN());
                continue;
            }
            const std::optional<double> value = parse_number(cell, &problem, decimal_mark);
            if (!value || span.empty_after_line != 0) {
                const std::size_t where = value ? span.empty_after_line : line;
                const std::string gap = span.empty_text.empty()
                                            ? "the cell is empty, between values"
                                            : "the cell holds '" + printable(span.empty_text) +
                                                  "', a missing value, between values";
                const std::string what = value ? gap : "'" + printable(cell) + "' " + problem.reason;
                throw InputError(at_line(source, where) + describe_column(header, column.index) +
                                 in_group(table, group) + ": " + what);
            }
            ++span.values;
            column.values.push_back(*value);
        }
        ++table.rows;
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
        const std::size_t groups = std::max<std::size_t>(1, table.group_names.size());
        column.spans.resize(groups);
        for (std::uint32_t group = 0; group < groups; ++group) {
            if (column.spans[group].values < minimum_count) {
                throw InputError(source + ": " + describe_column(header, column.index) + in_group(table, group) +
                                 " has " + std::to_string(column.spans[group].values) + " observations; at least " +
                                 std::to_string(minimum_count) + " are needed");
            }
        }
        column.values.resize(table.rows, std::numeric_limits<double>::quiet_NaN());
        column.values.shrink_to_fit();
        table.series.push_back(Series{header[column.index], column.index, std::move(column.values)});
    }
    if (table.series.empty()) {
        throw InputError(at_line(source, first_row_line) +
                         "no column after the label holds numbers; choose one with --column");
    }
    // With groups, the columns that became series are not copied as text.
    std::vector<TextColumn> texts;
    for (TextColumn& text : table.texts) {
        bool is_series = false;
        for (const Series& series : table.series) {
            is_series = is_series || series.column == text.column;
        }
        if (!is_series) {
            text.cells.shrink_to_fit();
            texts.push_back(std::move(text));
        }
    }
    table.texts = std::move(texts);
    return table;
}
