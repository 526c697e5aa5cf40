// Fuzz target for the command-line tool's CSV reading: any input either
// gives a table and series, or is rejected with a message that names the
// source. Nothing may crash or trip a sanitizer.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "csv_reader.hpp"
#include "input_error.hpp"
#include "series_table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string source = "fuzz.csv";
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        CsvReader reader(text, source);
        const SeriesTable table = read_series_table(reader, {}, 6);
        std::size_t labels = 0;
        table.texts.front().cells.for_each([&](std::size_t i, std::string_view) { labels = i + 1; });
        for (const Series& one : table.series) {
            if (one.values.size() != table.rows || labels != table.rows) {
                std::fprintf(stderr, "FINDING: a series lost rows\n");
                std::abort();
            }
        }
    } catch (const InputError& error) {
        const std::string message = error.what();
        if (message.rfind(source, 0) != 0 || message.size() <= source.size() + 2) {
            std::fprintf(stderr, "FINDING: rejection without a proper message: '%s'\n", message.c_str());
            std::abort();
        }
    }
    return 0;
}
