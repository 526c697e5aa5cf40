// Fuzz target for the command-line tool's CSV reading: any input either
// gives a table and series, or is rejected with a message that names the
// source. Nothing may crash or trip a sanitizer.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "csv_table.hpp"
#include "series_columns.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string source = "fuzz.csv";
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const CsvTable table = parse_csv(text, source);
        const std::vector<Series> series = select_series(table, {}, 6, source);
        for (const Series& one : series) {
            if (one.values.size() != table.rows.size()) {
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
