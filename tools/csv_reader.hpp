// Reading CSV (RFC 4180: quoted fields, doubled quotes inside them, LF, CRLF
// or CR line ends; fields separated by commas, or by semicolons where the
// comma is the decimal mark) one row at a time, in chunks, so that a file of any size
// is read in memory proportional to its longest row.
#ifndef TRENDSPLIT_TOOLS_CSV_READER_HPP
#define TRENDSPLIT_TOOLS_CSV_READER_HPP

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class CsvReader {
public:
    // Reads the open file descriptor `descriptor` (left open); `source` names
    // it in messages.
    CsvReader(int descriptor, std::string source);
    // Reads `text`, which must outlive the reader.
    CsvReader(std::string_view text, std::string source);

    // Moves to the next row; false at the end of the input. Blank lines
    // (nothing but spaces and tabs) are skipped; one leading UTF-8 byte-order
    // mark is dropped; spaces and tabs around a field are not part of it.
    // Throws InputError, naming the source and line, for malformed quoting,
    // and when the input cannot be read.
    bool next_row();

    // The current row: the line on which it starts, and its fields, valid
    // until the next call of next_row().
    std::size_t line() const { return row_line_; }
    std::size_t size() const { return ends_.size(); }
    std::string_view field(std::size_t k) const {
        const std::size_t begin = k == 0 ? 0 : ends_[k - 1];
        return std::string_view(fields_).substr(begin, ends_[k] - begin);
    }
    const std::string& source() const { return source_; }

    // The character between fields: ',' or ';'. Unless set before the first
    // row is read, the first line decides: ';' when it holds more
    // semicolons than commas, ',' otherwise.
    void set_delimiter(char delimiter) { delimiter_ = delimiter; }
    char delimiter() const { return delimiter_; }

private:
    enum class State { field_start, unquoted, quoted, quote_seen, after_quoted };

    bool refill();
    bool feed(char c, bool line_break, bool row_started, State& state);
    void end_field();
    [[noreturn]] void malformed(std::size_t line, const char* what) const;

    int descriptor_ = -1;
    std::string source_;
    std::vector<char> chunk_;
    std::string_view pending_;   // bytes read and not yet parsed
    bool at_end_ = false;
    bool at_start_ = true;       // nothing read yet: a byte-order mark may follow

    std::size_t line_ = 1;       // line of the next byte
    bool after_cr_ = false;      // the last byte was a CR, so an LF now ends no new line
    std::size_t row_line_ = 0;
    std::string fields_;         // the current row's fields, back to back
    std::vector<std::size_t> ends_;
    std::size_t kept_ = 0;       // length of fields_ up to the last byte that is not a blank
    char delimiter_ = 0;         // 0 until the first line decides
};

#endif
