#include "series_table.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>

#include "input_error.hpp"
#include "trendsplit_companion.h"

bool is_missing(std::string_view cell) {
    return cell.empty() || cell == "NA" || cell == "#N/A" || cell == "N/A" || cell == "NaN" || cell == "nan";
}

namespace {

// Whether the whole part of a number written with a decimal comma groups its
// thousands with points as such numbers do: one to three digits (after an
// optional sign), then groups of exactly three ("-12.345.678").
bool thousands_grouped(std::string_view whole) {
    bool first = true;
    for (;;) {
        const std::size_t point = whole.find('.');
        std::string_view group = whole.substr(0, point);
        if (first && !group.empty() && (group.front() == '-' || group.front() == '+')) {
            group.remove_prefix(1);
        }
        const bool digits = std::all_of(group.begin(), group.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits || (first ? group.empty() || group.size() > 3 : group.size() != 3)) {
            return false;
        }
        if (point == std::string_view::npos) {
            return true;
        }
        whole.remove_prefix(point + 1);
        first = false;
    }
}

}  // namespace

std::optional<double> parse_number(std::string_view text, NumberProblem* problem, char decimal_mark) {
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
    std::string with_point;
    if (decimal_mark == ',' && text.find_first_of(",.") != std::string_view::npos) {
        // Where the comma is the decimal mark, a point groups thousands:
        // "1.234,5" is 1234.5 and "1.000" is 1000. A point anywhere else
        // ("1.5", "12.34") could mean either: refused, not guessed.
        const std::size_t comma = text.find(',');
        const std::string_view whole = text.substr(0, comma);
        if (whole.find('.') != std::string_view::npos && !thousands_grouped(whole)) {
            return fail("is not a number where the comma is the decimal mark (a point only groups thousands, "
                        "as in 1.234,5)");
        }
        for (const char c : whole) {
            if (c != '.') {
                with_point += c;
            }
        }
        if (comma != std::string_view::npos) {
            with_point += '.';
            with_point += text.substr(comma + 1);
        }
        text = with_point;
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
    if (error == std::errc() && std::isinf(value) && problem != nullptr) {
        problem->infinite = value;
    }
    if (error != std::errc() || !std::isfinite(value)) {
        return fail("is not a finite number");
    }
    return value;
}

void TextCells::push_back(std::string_view cell) {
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

// The header row. A file separated by another character than the reader's
// reads as one column: the message says which one it seems to use.
std::vector<std::string> read_header(CsvReader& reader) {
    const std::string& source = reader.source();
    if (!reader.next_row()) {
        throw InputError(source + ": no header row: the input is empty");
    }
    std::vector<std::string> header;
    for (std::size_t k = 0; k < reader.size(); ++k) {
        header.emplace_back(reader.field(k));
    }
    if (header.size() >= 2) {
        return header;
    }
    std::string hint;
    for (const char other : {',', ';', '\t'}) {
        if (other != reader.delimiter() && !header.empty() && header[0].find(other) != std::string::npos) {
            hint = other == '\t' ? " (the header holds tabs: separate the fields by commas or semicolons)"
                                 : std::string(" (the header holds '") + other +
                                       "': the file seems to use it between fields; choose it with --delimiter)";
            break;
        }
    }
    throw InputError(at_line(source, reader.line()) + "the header names " + std::to_string(header.size()) +
                     " column; a label column and at least one series are needed" + hint);
}

// The columns to read as series: those requested, or, with no requests,
// every column after the label (and apart from the grouping column) as a
// candidate; the only such column counts as requested.
std::vector<Column> choose_columns(const std::vector<std::string>& header, const std::vector<std::string>& requests,
                                   const std::optional<std::size_t>& by, const std::string& source) {
    std::vector<std::size_t> candidates;
    for (std::size_t index = 1; index < header.size(); ++index) {
        if (!by || index != *by) {
            candidates.push_back(index);
        }
    }
    std::vector<std::string> named = requests;
    if (named.empty() && candidates.size() == 1) {
        named.push_back(std::to_string(candidates.front() + 1));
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
        for (const std::size_t index : candidates) {
            columns.push_back(Column{index, Column::Kind::undecided, 0, {}, {}});
        }
    }
    return columns;
}

// Where the cells of one file are read from, for the cell-by-cell steps.
struct CellContext {
    const std::string& source;
    const std::vector<std::string>& header;
    const SeriesTable& table;
    char decimal_mark;  // ',' where fields are separated by semicolons
    bool gaps;          // a missing cell between values is a missing date
    NumberProblem problem;
};

// Takes one cell of a column in row `line` of `group`. Missing cells count
// only before a series' first value and after its last one; a value after
// them makes a gap, refused naming the gap's first cell.
void read_cell(Column& column, std::string_view cell, std::uint32_t group, std::size_t line, CellContext& context) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (column.kind == Column::Kind::undecided) {
        if (is_missing(cell)) {
            ++column.leading_empties;
            return;
        }
        if (!parse_number(cell, nullptr, context.decimal_mark)) {
            column.kind = Column::Kind::dropped;
            return;
        }
        column.kind = Column::Kind::series;
        column.values.assign(column.leading_empties, nan);
    }
    if (column.spans.size() <= group) {
        column.spans.resize(group + 1);
    }
    Span& span = column.spans[group];
    if (is_missing(cell)) {
        if (span.values > 0 && span.empty_after_line == 0 && !context.gaps) {
            span.empty_after_line = line;
            span.empty_text = cell;
        }
        column.values.push_back(nan);
        return;
    }
    context.problem.infinite = 0.0;
    const std::optional<double> value = parse_number(cell, &context.problem, context.decimal_mark);
    if (!value || span.empty_after_line != 0) {
        const std::size_t where = value ? span.empty_after_line : line;
        const std::string place = at_line(context.source, where) + describe_column(context.header, column.index) +
                                  in_group(context.table, group) + ": ";
        if (value || context.problem.infinite != 0.0) {
            // A missing value or an infinity between values: the library's words.
            const std::string cell_text = value ? span.empty_text : std::string(cell);
            const std::string subject =
                place + (cell_text.empty() ? "the empty cell" : "the cell '" + printable(cell_text) + "'");
            char text[1024];
            trendsplit_describe(TRENDSPLIT_NOT_FINITE, subject.c_str(), nullptr,
                                value ? std::numeric_limits<double>::quiet_NaN() : context.problem.infinite, text,
                                sizeof text);
            throw InputError(text);
        }
        throw InputError(place + "'" + printable(cell) + "' " + context.problem.reason);
    }
    ++span.values;
    column.values.push_back(*value);
}

// Reads every row after the header: the text columns' cells, the group of
// each row, and the cells of each column.
void read_rows(CsvReader& reader, const std::vector<std::string>& header, const std::optional<std::size_t>& by,
               std::vector<Column>& columns, SeriesTable& table, bool gaps) {
    CellContext context{reader.source(), header, table, reader.delimiter() == ';' ? ',' : '.', gaps, {}};
    std::unordered_map<std::string, std::uint32_t> group_numbers;
    std::size_t first_row_line = 0;
    while (reader.next_row()) {
        const std::size_t line = reader.line();
        if (reader.size() != header.size()) {
            throw InputError(at_line(reader.source(), line) + "the row has " + std::to_string(reader.size()) +
                             " fields, the header has " + std::to_string(header.size()));
        }
        first_row_line = first_row_line == 0 ? line : first_row_line;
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
            if (column.kind != Column::Kind::dropped) {
                read_cell(column, reader.field(column.index), group, line, context);
            }
        }
        ++table.rows;
    }
    if (first_row_line == 0) {
        throw InputError(reader.source() + ": there are no rows of data after the header");
    }
    table.first_row_line = first_row_line;
}

// Whether a numeric column of a long table is its time axis rather than a
// series: its name says so, it holds increasing years in every group, or it
// holds the same sequence in every group.
bool is_time_axis(const std::string& name, const Observations& values, const SeriesTable& table) {
    std::string lower;
    for (const char c : name) {
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    for (const char* word : {"year", "date", "time", "t", "period", "quarter", "month", "week", "day", "yr"}) {
        if (lower == word) {
            return true;
        }
    }
    const std::size_t groups = table.group_names.size();
    std::vector<std::vector<double>> sequences(groups);
    for (std::size_t i = 0; i < table.rows; ++i) {
        sequences[table.group_of_row[i]].push_back(values[i]);
    }
    bool years = true, same = groups > 1;
    for (const std::vector<double>& sequence : sequences) {
        for (std::size_t k = 0; k < sequence.size() && years; ++k) {
            const double value = sequence[k];
            years = value == std::floor(value) && value >= 1000.0 && value < 3000.0 &&
                    (k == 0 || value > sequence[k - 1]);
        }
        same = same && sequence == sequences.front();
    }
    return years || same;
}

// A column read as a series, once it is known to be one: its name must tell
// its results apart, and each group must hold enough values.
Series finish_series(Column& column, const std::vector<std::string>& header, const SeriesTable& table,
                     std::size_t minimum_count, const std::string& source) {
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
            char text[1024];
            trendsplit_describe(TRENDSPLIT_TOO_SHORT,
                                (source + ": " + describe_column(header, column.index) + in_group(table, group)).c_str(),
                                nullptr, static_cast<double>(column.spans[group].values), text, sizeof text);
            throw InputError(text);
        }
    }
    column.values.resize(table.rows, std::numeric_limits<double>::quiet_NaN());
    column.values.shrink_to_fit();
    return Series{header[column.index], column.index, std::move(column.values)};
}

// With groups every column was kept as text; those that became series are
// dropped from the text columns.
void drop_series_from_texts(SeriesTable& table) {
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
}

}  // namespace

SeriesTable read_series_table(CsvReader& reader, const std::vector<std::string>& requests,
                              std::size_t minimum_count, const std::optional<std::string>& group_by, bool gaps) {
    const std::string& source = reader.source();
    const std::vector<std::string> header = read_header(reader);
    std::optional<std::size_t> by;
    if (group_by) {
        by = find_column(header, *group_by, source, true);
    }
    std::vector<Column> columns = choose_columns(header, requests, by, source);

    SeriesTable table;
    table.column_count = header.size();
    // The label column is copied; with groups, every column that is not a
    // series, which is known only at the end: all are kept until then.
    for (std::size_t index = 0; index < (by ? header.size() : 1); ++index) {
        table.texts.push_back(TextColumn{header[index], index, {}});
    }
    read_rows(reader, header, by, columns, table, gaps);

    for (Column& column : columns) {
        // Not text, nor empty in every row, nor (in a long table, unless
        // named) the time axis.
        if (column.kind == Column::Kind::series &&
            !(by && requests.empty() && is_time_axis(header[column.index], column.values, table))) {
            table.series.push_back(finish_series(column, header, table, minimum_count, source));
        }
    }
    if (table.series.empty()) {
        throw InputError(at_line(source, table.first_row_line) +
                         "no column after the label holds numbers; choose one with --column");
    }
    drop_series_from_texts(table);
    return table;
}
