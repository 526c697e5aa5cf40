// Reading a CSV table (RFC 4180: quoted fields, doubled quotes, CRLF or LF
// line ends) with the line on which each row starts.
#ifndef TRENDSPLIT_TOOLS_CSV_TABLE_HPP
#define TRENDSPLIT_TOOLS_CSV_TABLE_HPP

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Bad input: the message names the source and, where there is one, the line
// and the column.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CsvRow {
    std::size_t line;  // 1-based line on which the row starts
    std::vector<std::string> fields;
};

struct CsvTable {
    std::vector<std::string> header;
    std::vector<CsvRow> rows;
};

// Parses `text`, whose first row is the header. Blank lines are skipped.
// Throws InputError (naming `source`) for malformed quoting, a row whose
// number of fields differs from the header's, or an input with no header.
CsvTable parse_csv(std::string_view text, const std::string& source);

// The whole content of the file at `path`, or of standard input for "-".
// Throws InputError when it cannot be read.
std::string read_input(const std::string& path);

#endif
