// Fuzz target for the command-line tool's CSV reading: any input either
// gives a table and series, or is rejected with a message that names the
// source; and read in small chunks on all processors, it gives the same
// table, or the same message, as read in one piece. Nothing may crash or
// trip a sanitizer.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "csv_reader.hpp"
#include "input_error.hpp"
#include "series_table.hpp"

namespace {

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "FINDING: %s\n", what.c_str());
    std::abort();
}

// The table as text, every value by its bits: equal texts, equal tables.
std::string describe(const SeriesTable& table) {
    std::string text = std::to_string(table.rows) + " rows from line " + std::to_string(table.first_row_line) + "\n";
    for (const TextColumn& column : table.texts) {
        text += column.name + ":";
        TextCursor cells(table, column, 0);
        for (std::size_t i = 0; i < table.rows; ++i) {
            text += " [" + std::string(cells.next()) + "]";
        }
        text += "\n";
    }
    for (const Series& one : table.series) {
        if (one.values.size() != table.rows) {
            finding("a series lost rows");
        }
        text += one.name + ":";
        for (std::size_t i = 0; i < table.rows; ++i) {
            const double value = one.values[i];
            std::uint64_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            text += " " + std::to_string(bits);
        }
        text += "\n";
    }
    for (const std::string& name : table.group_names) {
        text += "group " + name + "\n";
    }
    return text;
}

// The table read in chunks of `chunk_bytes`, or the message refusing it.
std::string read(std::string_view text, const std::string& source, std::size_t chunk_bytes, bool grouped) {
    try {
        CsvReader reader(text, source);
        const SeriesTable table =
            read_series_table(reader, {}, grouped ? std::optional<std::string>("1") : std::nullopt, chunk_bytes);
        return describe(table);
    } catch (const InputError& error) {
        const std::string message = error.what();
        if (message.rfind(source, 0) != 0 || message.size() <= source.size() + 2) {
            finding("rejection without a proper message: '" + message + "'");
        }
        return "refused: " + message;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string source = "fuzz.csv";
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first byte chooses the small chunks' size and whether the first
    // column groups the rows.
    const std::size_t small = size == 0 ? 1 : 1 + data[0] % 24;
    const bool grouped = size > 0 && data[0] >= 128;
    const std::string whole = read(text, source, size + 1, grouped);
    const std::string chunked = read(text, source, small, grouped);
    if (whole != chunked) {
        finding("read in chunks of " + std::to_string(small) + " bytes, the input gives\n" + chunked +
                "\nbut read whole\n" + whole);
    }
    return 0;
}
