/*
 * Reads CSV text into a header and rows with libcsv, feeding the parser one line at a time so that
 * each row records the line it starts on. The parser's field and row callbacks append into a
 * shared ParseState. The first completed row becomes the header, and every later row must have as
 * many fields. read_input fetches the text from a file, or from standard input, for parse_csv to
 * take.
 */
#include "csv_table.hpp"

#include <csv.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace {

// What the parser's callbacks build up.
struct ParseState {
    std::size_t line = 1;       // line being fed to the parser
    std::size_t row_line = 0;   // line where the current row started
    bool between_rows = true;   // the last row has ended, the next not begun
    std::vector<std::string> fields;
    std::vector<CsvRow> rows;
};

void on_field(void* data, std::size_t length, void* state_pointer) {
    auto& state = *static_cast<ParseState*>(state_pointer);
    // A null data pointer becomes an empty field instead of being read.
    state.fields.emplace_back(data == nullptr ? "" : std::string(static_cast<const char*>(data), length));
}

void on_row_end(int, void* state_pointer) {
    auto& state = *static_cast<ParseState*>(state_pointer);
    state.rows.push_back(CsvRow{state.row_line, std::move(state.fields)});
    // A moved-from vector is valid but unspecified, so clearing it makes the next row start empty.
    state.fields.clear();
    state.between_rows = true;
}

}  // namespace

CsvTable parse_csv(std::string_view text, const std::string& source) {
    csv_parser parser;
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) {
        throw std::bad_alloc();
    }
    ParseState state;
    // Fed one line at a time, so that each row knows where it started.
    std::size_t start = 0;
    bool parsed = true;
    while (start < text.size() && parsed) {
        std::size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::size_t length = end - start;
        if (state.between_rows && text.find_first_not_of("\r\n", start) < end) {
            state.row_line = state.line;
            state.between_rows = false;
        }
        // csv_parse returns how many bytes it took. Fewer than the line's length is a parse error,
        // which stops the loop with start and line still on the failing line.
        parsed = csv_parse(&parser, text.data() + start, length, on_field, on_row_end, &state) == length;
        if (parsed) {
            start = end;
            ++state.line;
        }
    }
    if (parsed) {
        parsed = csv_fini(&parser, on_field, on_row_end, &state) == 0;
    }
    const int error = csv_error(&parser);
    csv_free(&parser);
    if (!parsed) {
        // Inside an open row, such as a quoted field that spans lines, the error is reported at
        // the line where that row began.
        const std::size_t line = state.between_rows ? state.line : state.row_line;
        throw InputError(source + ":" + std::to_string(line) + ": malformed CSV (" + csv_strerror(error) +
                         ")");
    }

    if (state.rows.empty()) {
        throw InputError(source + ": no header row: the input is empty");
    }
    CsvTable table;
    table.header = std::move(state.rows.front().fields);
    state.rows.erase(state.rows.begin());
    for (const CsvRow& row : state.rows) {
        if (row.fields.size() != table.header.size()) {
            throw InputError(source + ":" + std::to_string(row.line) + ": the row has " +
                             std::to_string(row.fields.size()) + " fields, the header has " +
                             std::to_string(table.header.size()));
        }
    }
    table.rows = std::move(state.rows);
    return table;
}

std::string read_input(const std::string& path) {
    if (path == "-") {
        std::ostringstream content;
        content << std::cin.rdbuf();
        // Only a read error counts. An empty input gives an empty string, which parse_csv then
        // refuses for having no header.
        if (std::cin.bad()) {
            throw InputError("cannot read standard input");
        }
        return content.str();
    }
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        throw InputError("cannot read " + path + ": it is a directory");
    }
    // Binary mode keeps CR bytes, so CRLF line ends reach the parser unchanged.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw InputError("cannot open " + path + ": " + std::strerror(errno));
    }
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        throw InputError("cannot read " + path + ": " + std::strerror(errno));
    }
    return content;
}
