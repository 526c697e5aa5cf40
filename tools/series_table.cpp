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
// chunk: the columns' kinds, the groups, the line the chunk starts on.
struct TableBuilder {
    const std::string& source;
    const std::vector<std::string>& header;
    std::vector<Column>& columns;
    SeriesTable& table;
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

    // An infinity where a value is read: the library's words.
    std::string not_finite(const std::string& place, std::string_view cell, double value) const {
        return library_words(TRENDSPLIT_NOT_FINITE, place + "the cell '" + printable(cell) + "'", "", value);
    }

    // Numbers a row of the table's values holds: one a column not dropped
    // when the first rows came (kNone before then).
    std::size_t width;

    void check(ChunkRows& chunk);
    void append(const std::vector<ChunkRows>& chunks, std::size_t count);
    void compact_values();
};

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

// Adds the rows of the first `count` chunks, all checked, to the table:
// numbers side by side in each row of the table's values, groups to their
// places, then the kept cells. The columns not dropped by the first chunks
// take their places in a row then; any dropped later leaves its place until
// the end (compact_values()).
void TableBuilder::append(const std::vector<ChunkRows>& chunks, std::size_t count) {
    if (width == kNone) {
        width = 0;
        for (Column& column : columns) {
            column.slot = column.kind == Column::Kind::dropped ? kNone : width++;
        }
    }
    std::vector<std::size_t> first_row(count + 1, table.rows);
    for (std::size_t k = 0; k < count; ++k) {
        first_row[k + 1] = first_row[k] + chunks[k].rows;
    }
    const std::size_t rows = first_row[count];
    table.values.resize(rows * width);
    table.group_of_row.resize(table.grouped() ? rows : 0);
    const auto copy = [&](std::size_t k) {
        const ChunkRows& chunk = chunks[k];
        double* const first = table.values.data() + first_row[k] * width;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (columns[c].slot != kNone) {
                const std::vector<double>& column = chunk.values[c];
                for (std::size_t i = 0; i < column.size(); ++i) {
                    first[i * width + columns[c].slot] = column[i];
                }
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

// The places in each row of the table's values left to the series alone,
// in their order: each row moves down to where its series now begin, which
// is never after where it lay.
void TableBuilder::compact_values() {
    std::vector<std::size_t> kept;
    for (const Column& column : columns) {
        if (column.kind == Column::Kind::series) {
            kept.push_back(column.slot);
        }
    }
    if (kept.size() != width) {
        double* const values = table.values.data();
        for (std::size_t i = 0; i < table.rows; ++i) {
            for (std::size_t s = 0; s < kept.size(); ++s) {
                values[i * kept.size() + s] = values[i * width + kept[s]];
            }
        }
        table.values.resize(table.rows * kept.size());
    }
    for (std::size_t s = 0; s < table.series.size(); ++s) {
        table.series[s].values = ColumnView{table.values.data() + s, kept.size(), table.rows};
    }
}

// A column read as a series, once it is known to be one: its name must tell
// its results apart. (Its spans, and the values each holds, are the
// library's to check.)
Series finish_series(Column& column, const std::vector<std::string>& header, const SeriesTable& table,
                     const std::string& source) {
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
    return Series{header[column.index], column.index, {}};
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

std::string missing_inside(const std::string& source, const SeriesTable& table, const Series& series,
                           std::uint32_t group, std::size_t row) {
    const std::string_view mark = missing_mark_text(mark_of(series.values[row]));
    const std::string subject = at_line(source, table.line_of_row(row)) + "column " +
                                std::to_string(series.column + 1) + " (" + printable(series.name) + ")" +
                                in_group(table, group) + ": " +
                                (mark.empty() ? "the empty cell" : "the cell '" + printable(mark) + "'");
    return library_words(TRENDSPLIT_NOT_FINITE, subject, "", std::numeric_limits<double>::quiet_NaN()) + "; " +
           library_words(TRENDSPLIT_FILL_HINT, "--gaps fill", "", 0.0);
}

std::size_t SeriesTable::line_of_row(std::size_t row) const {
    const auto after = std::upper_bound(line_runs.begin(), line_runs.end(), row,
                                        [](std::size_t r, const LineRun& run) { return r < run.first_row; });
    const LineRun& run = *std::prev(after);
    const std::size_t k = row - run.first_row;
    return run.first_line + (run.offsets.empty() ? k : run.offsets[k]);
}

SeriesTable read_series_table(CsvReader& reader, const std::vector<std::string>& requests,
                              const std::optional<std::string>& group_by, std::size_t chunk_bytes) {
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
    for (bool at_start = true;; at_start = false) {
        if (!reader.next_chunk(first, chunk_bytes)) {
            throw InputError(source + ": no header row: the input is empty");
        }
        if (const char* why = at_start ? not_csv_text(first.text()) : nullptr) {
            throw InputError(source + ": " + why);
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
    TableBuilder builder{source, header, columns, table, line + rows->lines(), 0, {}, {}, kNone};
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
            table.values.reserve(expected(table.values.size()));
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
            table.per_year = order ? observations_per_year(table, *time, table.time_order) : 0.0;
        }
    }
    if (!by && !table.texts.empty()) {
        table.per_year = observations_per_year(table, table.texts.front(), RowOrder());
    }
    for (Column& column : columns) {
        if (column.kind == Column::Kind::series) {
            table.series.push_back(finish_series(column, header, table, source));
        }
    }
    if (table.series.empty()) {
        throw InputError(at_line(source, table.first_row_line) +
                         "no column after the label holds numbers; choose one with --column");
    }
    builder.compact_values();
    drop_series_from_texts(table);
    return table;
}
