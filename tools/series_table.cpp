#include "series_table.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <thread>
#include <limits>
#include <unordered_map>

#include "input_error.hpp"
#include "parallel_for.hpp"
#include "time_axis.hpp"
#include "trendsplit_companion.h"

namespace {

// The cells that mark a missing value: empty, or NA, #N/A, N/A, NaN or nan
// as statistics packages and spreadsheets write it, or "." as central banks'
// downloads do.
constexpr std::string_view kMissingMarks[] = {"", "NA", "#N/A", "N/A", "NaN", "nan", "."};

// Which missing mark a cell is, or -1.
int missing_mark(std::string_view cell) {
    for (int k = 0; k < static_cast<int>(std::size(kMissingMarks)); ++k) {
        if (cell == kMissingMarks[k]) {
            return k;
        }
    }
    return -1;
}

// A missing cell's value: NaN whose payload is the cell's mark, so that a
// fault found once the whole table is read can still quote the cell.
double missing_value(int mark) {
    const std::uint64_t bits = 0x7ff8000000000000u | static_cast<std::uint64_t>(mark + 1);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int mark_of(double missing) {
    std::uint64_t bits;
    std::memcpy(&bits, &missing, sizeof bits);
    const int mark = static_cast<int>(bits & 0xff) - 1;
    return mark >= 0 && mark < static_cast<int>(std::size(kMissingMarks)) ? mark : 0;
}

}  // namespace

namespace {

// Whether the whole part of a number written with a decimal comma groups its
// thousands with points as such numbers do: one to three digits (after an
// optional sign), then groups of exactly three ("-12.345.678").
bool thousands_grouped(std::string_view whole, char mark) {
    bool first = true;
    for (;;) {
        const std::size_t point = whole.find(mark);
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
        if (whole.find('.') != std::string_view::npos && !thousands_grouped(whole, '.')) {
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
    } else if (decimal_mark == '.' && text.find(',') != std::string_view::npos) {
        // Where the point is the decimal mark, a comma (in a quoted cell)
        // groups thousands: "1,234.5" is 1234.5; "1,5" is refused.
        const std::string_view whole = text.substr(0, text.find('.'));
        if (!thousands_grouped(whole, ',')) {
            return fail("is not a number (a comma only groups thousands, as in 1,234.5)");
        }
        for (const char c : text) {
            if (c != ',') {
                with_point += c;
            }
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

TextCells::Cursor::Cursor(const TextCells& column, std::size_t first) : at_(column.bytes_.data()) {
    if (column.count_ == 0) {
        return;
    }
    // The last mark at or before `first`, then the cells between.
    const auto mark = std::upper_bound(column.marks_.begin(), column.marks_.end(), first,
                                       [](std::size_t cell, const auto& entry) { return cell < entry.first; }) -
                      1;
    at_ += mark->second;
    for (std::size_t k = mark->first; k < first; ++k) {
        next();
    }
}

void TextCells::push_back(std::string_view cell) {
    if (count_ % kMarkEvery == 0) {
        marks_.emplace_back(count_, bytes_.size());
    }
    char length[10];
    std::size_t used = 0;
    for (std::size_t left = cell.size(); used == 0 || left > 0; left >>= 7) {
        length[used++] = static_cast<char>((left >= 0x80 ? 0x80 : 0) | (left & 0x7f));
    }
    bytes_.insert(bytes_.end(), length, length + used);
    bytes_.insert(bytes_.end(), cell.begin(), cell.end());
    ++count_;
}

void TextCells::append(const TextCells& later) {
    for (const auto& [cell, byte] : later.marks_) {
        marks_.emplace_back(count_ + cell, bytes_.size() + byte);
    }
    bytes_.insert(bytes_.end(), later.bytes_.begin(), later.bytes_.end());
    count_ += later.count_;
}

void TextCells::clear() {
    bytes_.clear();
    marks_.clear();
    count_ = 0;
}

namespace {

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

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// A cell of a chunk: its row and line within the chunk, and for a missing
// cell its mark.
struct Place {
    std::size_t row = kNone;
    std::size_t line = 0;
    int mark = 0;
    bool found() const { return row != kNone; }
};

// Where a series stands within one group (the whole file without groups):
// its values so far, and an empty cell after them, which is bad input if
// another value follows. The line is the file's.
struct Span {
    std::size_t values = 0;
    std::size_t empty_after_line = 0;
    int empty_mark = 0;
};

// What one chunk holds of a series in one group, enough to carry a Span
// across it: its values, and the first of each step towards a value after
// an empty cell that follows a value.
struct SpanEvents {
    std::size_t values = 0;
    Place first_value;
    Place first_missing;
    Place value_after_missing;   // the first value after first_missing
    Place missing_after_value;   // the first missing cell after first_value
    Place value_after_gap;       // the first value after missing_after_value

    void value(const Place& place) {
        ++values;
        if (!first_value.found()) first_value = place;
        if (first_missing.found() && !value_after_missing.found()) value_after_missing = place;
        if (missing_after_value.found() && !value_after_gap.found()) value_after_gap = place;
    }
    void missing(const Place& place) {
        if (!first_missing.found()) first_missing = place;
        if (first_value.found() && !missing_after_value.found()) missing_after_value = place;
    }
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

// A column being read. A requested column is a series from the start; any
// other is a series once its first non-empty cell is a number, and is dropped
// when that cell is not.
struct Column {
    enum class Kind { undecided, series, dropped };
    std::size_t index;
    Kind kind;
    Observations values;
    std::vector<Span> spans;  // per group
};

std::string in_group(const SeriesTable& table, std::uint32_t group) {
    return table.grouped() ? " (group '" + printable(table.group_names[group]) + "')" : "";
}

// The header row, the first row of `rows`. A file separated by another
// character than the reader's reads as one column: the message says which
// one it seems to use.
std::vector<std::string> read_header(CsvRows& rows, char delimiter, const std::string& source,
                                     std::size_t first_line) {
    std::vector<std::string> header;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        header.emplace_back(rows.field(k));
    }
    if (header.size() >= 2) {
        return header;
    }
    std::string hint;
    for (const char other : {',', ';', '\t'}) {
        if (other != delimiter && !header.empty() && header[0].find(other) != std::string::npos) {
            hint = other == '\t' ? " (the header holds tabs: separate the fields by commas or semicolons)"
                                 : std::string(" (the header holds '") + other +
                                       "': the file seems to use it between fields; choose it with --delimiter)";
            break;
        }
    }
    throw InputError(at_line(source, first_line + rows.line()) + "the header names " +
                     std::to_string(header.size()) + " column; a label column and at least one series are needed" +
                     hint);
}

// The columns to read as series: those requested, or, with no requests,
// every column after the label (apart from the grouping column and, with
// groups, a column whose name says it holds dates) as a candidate; the only
// such column counts as requested.
std::vector<Column> choose_columns(const std::vector<std::string>& header, const std::vector<std::string>& requests,
                                   const std::optional<std::size_t>& by, const std::string& source) {
    std::vector<std::size_t> candidates;
    for (std::size_t index = 1; index < header.size(); ++index) {
        if (!by || (index != *by && !names_time_axis(header[index]))) {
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
        columns.push_back(Column{index, Column::Kind::series, {}, {}});
    }
    if (named.empty()) {
        for (const std::size_t index : candidates) {
            columns.push_back(Column{index, Column::Kind::undecided, {}, {}});
        }
    }
    return columns;
}

// Waves of fewer bytes are parsed on the calling thread: starting threads
// would take longer.
constexpr std::size_t kThreadedBytes = std::size_t{1} << 18;
constexpr std::size_t kThreadedRows = std::size_t{1} << 15;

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
    std::vector<SpanEvents> spans;               // per group and number column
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
        spans.assign(layout.by ? 0 : layout.numbers.size(), SpanEvents{});
    }
};

// Parses the rows of `text`, whole records, into `chunk`. Nothing here
// depends on the rows before: chunks are read in parallel, then merged in
// order.
void read_chunk(std::string_view text, char delimiter, const RowLayout& layout, ChunkRows& chunk) {
    chunk.reset(layout);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::size_t numbers = layout.numbers.size();
    CsvRows rows(text, delimiter);
    NumberProblem problem;
    std::uint32_t group = 0;
    try {
        while (rows.next_row()) {
            if (rows.size() != layout.fields) {
                chunk.error_row = chunk.rows;
                chunk.error_line = rows.line();
                chunk.error = "the row has " + std::to_string(rows.size()) + " fields, the header has " +
                              std::to_string(layout.fields);
                break;
            }
            if (chunk.first_row_line == kNone) {
                chunk.first_row_line = rows.line();
            }
            chunk.row_lines.push_back(static_cast<std::uint32_t>(rows.line()));
            for (std::size_t k = 0; k < layout.texts.size(); ++k) {
                chunk.texts[k].push_back(rows.field(layout.texts[k]));
            }
            if (layout.by) {
                const std::string_view name = rows.field(*layout.by);
                if (chunk.rows == 0 || name != chunk.group_names[group]) {
                    const auto [found, added] = chunk.group_numbers.emplace(
                        std::string(name), static_cast<std::uint32_t>(chunk.group_names.size()));
                    if (added) {
                        chunk.group_names.push_back(found->first);
                        chunk.spans.resize(chunk.group_names.size() * numbers);
                    }
                    group = found->second;
                }
                chunk.group_of_row.push_back(group);
            }
            for (std::size_t c = 0; c < numbers; ++c) {
                const std::string_view cell = rows.field(layout.numbers[c]);
                const int mark = missing_mark(cell);
                const Place place{chunk.rows, rows.line(), mark};
                SpanEvents& span = chunk.spans[group * numbers + c];
                if (mark >= 0) {
                    chunk.values[c].push_back(missing_value(mark));
                    span.missing(place);
                    continue;
                }
                problem.infinite = 0.0;
                const std::optional<double> value = parse_number(cell, &problem, layout.decimal_mark);
                chunk.values[c].push_back(value ? *value : nan);
                ColumnEvents& column = chunk.columns[c];
                if (!column.first_present.found()) {
                    column.first_present = place;
                    column.first_present_is_number = value.has_value();
                }
                if (value) {
                    span.value(place);
                } else if (!column.first_bad.found()) {
                    column.first_bad = place;
                    column.bad_text = cell;
                    column.bad_problem = problem;
                }
            }
            ++chunk.rows;
        }
    } catch (const MalformedCsv& malformed) {
        chunk.error_row = chunk.rows;
        chunk.error_line = malformed.line;
        chunk.error = std::string("malformed CSV (") + malformed.problem + ")";
    }
    chunk.lines = rows.lines();
}

// The table as read so far, and what must be known of it to take the next
// chunk: the columns' kinds and spans, the groups, the line the chunk starts on.
struct TableBuilder {
    const std::string& source;
    const std::vector<std::string>& header;
    std::vector<Column>& columns;
    SeriesTable& table;
    bool gaps;         // or the spans are checked once the whole table is read
    std::size_t line;  // the next chunk's first
    std::size_t rows_checked = 0;
    std::unordered_map<std::string, std::uint32_t> group_numbers;

    // The first fault of a chunk in the file's order: by row, then the
    // row's own faults before those of its cells, in the columns' order.
    struct Fault {
        std::size_t row = kNone, order = 0;
        std::string message;
    } fault;

    void consider(std::size_t row, std::size_t order, const std::function<std::string()>& message) {
        if (row < fault.row || (row == fault.row && order < fault.order)) {
            fault = Fault{row, order, message()};
        }
    }

    std::string place(std::size_t cell_line, const Column& column, std::uint32_t group) const {
        return at_line(source, cell_line) + describe_column(header, column.index) + in_group(table, group) + ": ";
    }

    // A missing value or an infinity between values: the library's words,
    // and for a missing value the option that fills it.
    std::string not_finite(const std::string& place, std::string_view cell, double value) const {
        const std::string subject = place + (cell.empty() ? "the empty cell" : "the cell '" + printable(cell) + "'");
        char text[1024], hint[256];
        trendsplit_describe(TRENDSPLIT_NOT_FINITE, subject.c_str(), nullptr, value, text, sizeof text);
        if (!std::isnan(value)) {
            return text;
        }
        trendsplit_describe(TRENDSPLIT_FILL_HINT, "--gaps fill", nullptr, 0.0, hint, sizeof hint);
        return std::string(text) + "; " + hint;
    }

    void check(ChunkRows& chunk);
    void check_spans(const ChunkRows& chunk, Column& column, std::size_t c);
    void check_group_spans() const;
    void append(const std::vector<ChunkRows>& chunks, std::size_t count);
};

// Carries each group's span of a series across the chunk: a value after an
// empty cell that follows a value is a gap, refused naming the empty cell.
void TableBuilder::check_spans(const ChunkRows& chunk, Column& column, std::size_t c) {
    const std::size_t numbers = chunk.columns.size();
    const std::size_t groups = chunk.spans.size() / std::max<std::size_t>(numbers, 1);
    column.spans.resize(std::max<std::size_t>(1, table.group_names.size()));
    for (std::size_t g = 0; g < groups; ++g) {
        const std::uint32_t group = table.grouped() ? chunk.table_groups[g] : 0;
        Span& span = column.spans[group];
        const SpanEvents& events = chunk.spans[g * numbers + c];
        const auto gap = [&](const Place& value, std::size_t empty_line, int mark) {
            consider(value.row, c + 1, [&] {
                return not_finite(place(empty_line, column, group), kMissingMarks[mark],
                                  std::numeric_limits<double>::quiet_NaN());
            });
        };
        if (!gaps && span.values > 0 && span.empty_after_line != 0) {
            if (events.first_value.found()) {
                gap(events.first_value, span.empty_after_line, span.empty_mark);
            }
        } else if (!gaps) {
            const Place& empty = span.values > 0 ? events.first_missing : events.missing_after_value;
            const Place& after = span.values > 0 ? events.value_after_missing : events.value_after_gap;
            if (after.found()) {
                gap(after, line + empty.line, empty.mark);
            } else if (empty.found()) {
                span.empty_after_line = line + empty.line;
                span.empty_mark = empty.mark;
            }
        }
        span.values += events.values;
    }
}

// Checks the next chunk: numbers its groups in the table, decides the
// columns its cells decide, and refuses its first fault.
void TableBuilder::check(ChunkRows& chunk) {
    chunk.table_groups.resize(chunk.group_names.size());
    for (std::size_t g = 0; g < chunk.group_names.size(); ++g) {
        const auto [found, added] =
            group_numbers.emplace(chunk.group_names[g], static_cast<std::uint32_t>(table.group_names.size()));
        if (added) {
            table.group_names.push_back(found->first);
        }
        chunk.table_groups[g] = found->second;
    }
    fault = Fault{};
    if (chunk.error_row != kNone) {
        consider(chunk.error_row, 0, [&] { return at_line(source, line + chunk.error_line) + chunk.error; });
    }
    for (std::size_t c = 0; c < columns.size(); ++c) {
        Column& column = columns[c];
        const ColumnEvents& events = chunk.columns[c];
        if (column.kind == Column::Kind::undecided && events.first_present.found()) {
            column.kind = events.first_present_is_number ? Column::Kind::series : Column::Kind::dropped;
        }
        if (column.kind != Column::Kind::series) {
            continue;
        }
        if (events.first_bad.found()) {
            const std::uint32_t group = table.grouped() ? chunk.table_groups[chunk.group_of_row[events.first_bad.row]] : 0;
            consider(events.first_bad.row, c + 1, [&] {
                const std::string where = place(line + events.first_bad.line, column, group);
                return events.bad_problem.infinite != 0.0
                           ? not_finite(where, events.bad_text, events.bad_problem.infinite)
                           : where + "'" + printable(events.bad_text) + "' " + events.bad_problem.reason;
            });
        }
        check_spans(chunk, column, c);
    }
    if (fault.row != kNone) {
        throw InputError(fault.message);
    }
    if (table.first_row_line == 0 && chunk.first_row_line != kNone) {
        table.first_row_line = line + chunk.first_row_line;
    }
    if (chunk.rows > 0) {
        // A run of rows one line each keeps no offsets.
        LineRun run{rows_checked, line + chunk.row_lines[0], {}};
        if (chunk.row_lines.back() - chunk.row_lines[0] != chunk.rows - 1) {
            for (const std::uint32_t row_line : chunk.row_lines) {
                run.offsets.push_back(row_line - chunk.row_lines[0]);
            }
        }
        table.line_runs.push_back(std::move(run));
        rows_checked += chunk.rows;
    }
    line += chunk.lines;
}

// The spans of a grouped table, once it is read: each group's rows in date
// order (the file's, without a time axis), an empty cell between two of its
// values refused in the library's words. Of several, the one whose value
// after the gap comes first in the file is named.
void TableBuilder::check_group_spans() const {
    const std::size_t groups = table.group_names.size();
    enum : char { before_values, in_values, refused };
    std::vector<char> state(groups);
    std::vector<std::size_t> empty_after(groups);
    std::size_t fault_row = kNone, fault_empty = 0;
    const Column* fault_column = nullptr;
    for (const Column& column : columns) {
        if (column.kind != Column::Kind::series) {
            continue;
        }
        std::fill(state.begin(), state.end(), before_values);
        std::fill(empty_after.begin(), empty_after.end(), kNone);
        for (std::size_t j = 0; j < table.rows; ++j) {
            const std::size_t row = table.time_order.empty() ? j : table.time_order[j];
            const std::uint32_t group = table.group_of_row[row];
            if (state[group] == refused) {
                continue;
            }
            if (std::isnan(column.values[row])) {
                empty_after[group] = state[group] == in_values && empty_after[group] == kNone ? row : empty_after[group];
                continue;
            }
            if (empty_after[group] != kNone) {
                state[group] = refused;
                if (row < fault_row) {
                    fault_row = row;
                    fault_empty = empty_after[group];
                    fault_column = &column;
                }
                continue;
            }
            state[group] = in_values;
        }
    }
    if (fault_column != nullptr) {
        const std::uint32_t group = table.group_of_row[fault_empty];
        throw InputError(not_finite(place(table.line_of_row(fault_empty), *fault_column, group),
                                    kMissingMarks[mark_of(fault_column->values[fault_empty])],
                                    std::numeric_limits<double>::quiet_NaN()));
    }
}

// Adds the rows of the first `count` chunks, all checked, to the table:
// numbers and groups copied to their places side by side, then the kept cells.
void TableBuilder::append(const std::vector<ChunkRows>& chunks, std::size_t count) {
    std::vector<std::size_t> first_row(count + 1, table.rows);
    for (std::size_t k = 0; k < count; ++k) {
        first_row[k + 1] = first_row[k] + chunks[k].rows;
    }
    const std::size_t rows = first_row[count];
    for (Column& column : columns) {
        if (column.kind == Column::Kind::dropped) {
            Observations().swap(column.values);
        } else {
            column.values.resize(rows);
        }
    }
    table.group_of_row.resize(table.grouped() ? rows : 0);
    const auto copy = [&](std::size_t k) {
        const ChunkRows& chunk = chunks[k];
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (columns[c].kind != Column::Kind::dropped) {
                std::copy(chunk.values[c].begin(), chunk.values[c].end(), columns[c].values.begin() + first_row[k]);
            }
        }
        for (std::size_t i = 0; i < chunk.group_of_row.size(); ++i) {
            table.group_of_row[first_row[k] + i] = chunk.table_groups[chunk.group_of_row[i]];
        }
    };
    if (rows - table.rows < kThreadedRows) {
        for (std::size_t k = 0; k < count; ++k) {
            copy(k);
        }
    } else {
        parallel_for(count, copy);
    }
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t kept = 0;
        for (TextColumn& text : table.texts) {
            if (!text.names_groups) {
                text.cells.append(chunks[k].texts[kept++]);
            }
        }
    }
    table.rows = rows;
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
            texts.push_back(std::move(text));
        }
    }
    table.texts = std::move(texts);
}

}  // namespace

std::size_t SeriesTable::line_of_row(std::size_t row) const {
    const auto after = std::upper_bound(line_runs.begin(), line_runs.end(), row,
                                        [](std::size_t r, const LineRun& run) { return r < run.first_row; });
    const LineRun& run = *std::prev(after);
    const std::size_t k = row - run.first_row;
    return run.first_line + (run.offsets.empty() ? k : run.offsets[k]);
}

SeriesTable read_series_table(CsvReader& reader, const std::vector<std::string>& requests,
                              std::size_t minimum_count, const std::optional<std::string>& group_by, bool gaps,
                              std::size_t chunk_bytes) {
    const std::string& source = reader.source();
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    if (chunk_bytes == 0) {
        // A few chunks per processor, each large enough to be worth a thread.
        chunk_bytes = reader.size_hint() == 0 ? std::size_t{4} << 20
                                              : std::clamp<std::size_t>(reader.size_hint() / (2 * processors),
                                                                        std::size_t{1} << 16, std::size_t{1} << 20);
    }
    // The header: the first row, after any chunks of blank lines.
    CsvChunk first;
    std::size_t line = 1;
    std::optional<CsvRows> rows;
    for (;;) {
        if (!reader.next_chunk(first, chunk_bytes)) {
            throw InputError(source + ": no header row: the input is empty");
        }
        rows.emplace(first.text(), reader.delimiter());
        try {
            if (rows->next_row()) {
                break;
            }
        } catch (const MalformedCsv& malformed) {
            throw InputError(malformed.message(source, line));
        }
        line += rows->lines();
    }
    const std::vector<std::string> header = read_header(*rows, reader.delimiter(), source, line);
    std::optional<std::size_t> by;
    if (group_by) {
        by = find_column(header, *group_by, source, true);
    }
    std::vector<Column> columns = choose_columns(header, requests, by, source);

    SeriesTable table;
    table.column_count = header.size();
    // The label column is copied; with groups, every column that is not
    // requested as a series (the grouping column as its groups' names):
    // which others are series is known only at the end.
    RowLayout layout{header.size(), {}, {}, by, reader.delimiter() == ';' ? ',' : '.'};
    for (const Column& column : columns) {
        layout.numbers.push_back(column.index);
    }
    for (std::size_t index = 0; index < (by ? header.size() : 1); ++index) {
        const bool requested = !requests.empty() && std::any_of(columns.begin(), columns.end(), [&](const Column& c) {
            return c.index == index;
        });
        if (!requested) {
            table.texts.push_back(TextColumn{header[index], index, {}, by && index == *by});
            if (!table.texts.back().names_groups) {
                layout.texts.push_back(index);
            }
        }
    }

    // The rows, a wave of chunks at a time: parsed on all processors, then
    // taken in order. The first wave's first chunk is what follows the header.
    // With groups the spans are checked once the table is read, along each
    // group's dates.
    TableBuilder builder{source, header, columns, table, gaps || by.has_value(), line + rows->lines(), 0, {}, {}};
    const char delimiter = reader.delimiter();
    CsvWaves waves(reader, chunk_bytes, processors, std::move(first), rows->position());
    rows.reset();
    std::vector<ChunkRows> parsed(processors);
    for (std::size_t wave = 0;; ++wave) {
        const std::vector<std::string_view>& texts = waves.next();
        if (texts.empty()) {
            break;
        }
        const auto read = [&](std::size_t k) { read_chunk(texts[k], delimiter, layout, parsed[k]); };
        std::size_t wave_bytes = 0;
        for (const std::string_view text : texts) {
            wave_bytes += text.size();
        }
        if (wave_bytes < kThreadedBytes) {
            for (std::size_t k = 0; k < texts.size(); ++k) {
                read(k);
            }
        } else {
            parallel_for(texts.size(), read);
        }
        for (std::size_t k = 0; k < texts.size(); ++k) {
            builder.check(parsed[k]);
        }
        builder.append(parsed, texts.size());
        if (wave == 0 && reader.size_hint() > waves.bytes() && table.rows > 0) {
            // Room for the rows to come, as many per byte as so far: growing
            // the arrays would copy them.
            const double scale = 1.05 * static_cast<double>(reader.size_hint()) / static_cast<double>(waves.bytes());
            const auto expected = [&](std::size_t now) { return static_cast<std::size_t>(scale * now) + 64; };
            for (Column& column : columns) {
                column.values.reserve(column.kind == Column::Kind::dropped ? 0 : expected(column.values.size()));
            }
            for (TextColumn& text : table.texts) {
                text.cells.reserve(expected(text.cells.bytes()));
            }
            table.group_of_row.reserve(by ? expected(table.group_of_row.size()) : 0);
        }
    }
    if (table.first_row_line == 0) {
        throw InputError(source + ": there are no rows of data after the header");
    }

    if (by) {
        // The first kept column whose name says it holds dates (no series
        // unless chosen as one), read as dates, orders each group's rows.
        const auto time = std::find_if(table.texts.begin(), table.texts.end(), [&](const TextColumn& text) {
            return !text.names_groups && names_time_axis(text.name);
        });
        if (time != table.texts.end()) {
            std::optional<RowOrder> order = order_along_time(table, *time, header, source, layout.decimal_mark);
            table.time_order = order ? std::move(*order) : RowOrder();
            table.per_year = order ? observations_per_year(table, *time) : 0.0;
        }
        if (!gaps) {
            builder.check_group_spans();
        }
    }
    if (!by && !table.texts.empty()) {
        table.per_year = observations_per_year(table, table.texts.front());
    }
    for (Column& column : columns) {
        if (column.kind == Column::Kind::series) {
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
