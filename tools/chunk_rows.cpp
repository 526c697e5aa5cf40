#include "chunk_rows.hpp"

#include <limits>

#include "csv_reader.hpp"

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
                    }
                    group = found->second;
                }
                chunk.group_of_row.push_back(group);
            }
            for (std::size_t c = 0; c < numbers; ++c) {
                const std::string_view cell = rows.field(layout.numbers[c]);
                const int mark = missing_mark(cell);
                const Place place{chunk.rows, rows.line(), mark};
                if (mark >= 0) {
                    chunk.values[c].push_back(missing_value(mark));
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
                if (!value && !column.first_bad.found()) {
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
