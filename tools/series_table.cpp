#include "series_table.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <unordered_map>

#include "chunk_rows.hpp"
#include "column_roles.hpp"
#include "input_error.hpp"
#include "parallel_for.hpp"
#include "time_axis.hpp"
#include "trendsplit_companion.h"

namespace {

std::string in_group(const SeriesTable& table, std::uint32_t group) {
    return table.grouped() ? " (group '" + printable(table.group_names[group]) + "')" : "";
}

// Waves of fewer bytes are parsed on the calling thread: starting threads
// would take longer.
constexpr std::size_t kThreadedBytes = std::size_t{1} << 18;
constexpr std::size_t kThreadedRows = std::size_t{1} << 15;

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
                return not_finite(place(empty_line, column, group), missing_mark_text(mark),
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
                                    missing_mark_text(mark_of(fault_column->values[fault_empty])),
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
