// Reading CSV (RFC 4180: quoted fields, doubled quotes inside them, LF, CRLF
// or CR line ends; fields separated by commas, or by semicolons where the
// comma is the decimal mark).
//
// A CsvReader hands out the input in chunks of whole records, so that
// several threads can parse a file at once and a file of any size is read in
// memory proportional to a chunk and its longest record; CsvRows parses the
// rows of one chunk straight from its bytes.
#ifndef TRENDSPLIT_TOOLS_CSV_READER_HPP
#define TRENDSPLIT_TOOLS_CSV_READER_HPP

#include <cstddef>
#include <deque>
#include <exception>
#include <thread>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Bytes of the input, reused from chunk to chunk.
class CsvChunk {
public:
    std::string_view text() const { return {data_.get(), size_}; }

private:
    friend class CsvReader;
    void reserve(std::size_t capacity);
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

class CsvReader {
public:
    // Reads the open file descriptor `descriptor` (left open); `source` names
    // it in messages.
    CsvReader(int descriptor, std::string source);
    // Reads `text`, which must outlive the reader.
    CsvReader(std::string_view text, std::string source);

    // Fills `chunk` with the next whole records of the input: at least
    // `bytes` of them unless the input ends first, and never a record cut in
    // two (a line break inside a quoted field does not end a record). False
    // at the end of the input. One leading UTF-8 byte-order mark is dropped.
    // Throws InputError when the input cannot be read.
    bool next_chunk(CsvChunk& chunk, std::size_t bytes);

    // The input's size in bytes when known in advance (a regular file), else 0.
    std::size_t size_hint() const { return size_hint_; }
    // Whether reading now would not wait: always, unless the input is
    // streamed (a pipe, a terminal, a socket: it arrives as its writer
    // writes it) and nothing more has arrived. A streamed input is read as
    // it arrives, not a whole chunk at a time.
    bool ready() const;
    // Whether the input is a file, whose reading (a system call and a copy)
    // a thread can do while what was read before is parsed.
    bool from_file() const { return descriptor_ >= 0 && !streamed_; }
    const std::string& source() const { return source_; }

    // The character between fields: ',' or ';'. Unless set before the first
    // chunk is read, the first line decides: ';' when it holds more
    // semicolons than commas outside quotes, ',' otherwise.
    void set_delimiter(char delimiter) { delimiter_ = delimiter; }
    char delimiter() const { return delimiter_; }

private:
    bool fill(CsvChunk& chunk, std::size_t bytes);
    std::size_t last_record_end(std::string_view text) const;

    int descriptor_ = -1;
    std::string source_;
    std::string_view text_;       // the input, when given as text
    std::string carried_;         // bytes read after the last whole record
    bool at_end_ = false;
    bool at_start_ = true;        // nothing handed out yet: a byte-order mark may lead
    std::size_t size_hint_ = 0;
    bool streamed_ = false;       // a pipe, a terminal or a socket
    char delimiter_ = 0;          // 0 until the first line decides
};

// The input in waves of chunks, one chunk for each thread that parses them;
// from a file, the next wave is read on a thread of its own while the
// current one is parsed (text in memory is simply taken). A streamed input
// is read as it arrives, never ahead: a wave holds what has arrived (at
// least one chunk), so that a fault early in it is reported without waiting
// for its writer to finish.
class CsvWaves {
public:
    // The first wave starts with `first`, from byte `offset` (what follows
    // the header), and fills up with chunks of about `chunk_bytes`.
    CsvWaves(CsvReader& reader, std::size_t chunk_bytes, std::size_t width, CsvChunk first, std::size_t offset);
    ~CsvWaves();
    CsvWaves(const CsvWaves&) = delete;
    CsvWaves& operator=(const CsvWaves&) = delete;

    // The chunks of the next wave, valid until the next call; none at the
    // end. Throws what reading threw (InputError, std::bad_alloc).
    const std::vector<std::string_view>& next();
    // Bytes of the waves handed out so far, the header's chunk included.
    std::size_t bytes() const { return bytes_; }

private:
    struct Wave {
        std::vector<CsvChunk> chunks;
        std::vector<std::string_view> texts;
        std::size_t bytes = 0;
    };
    void fill(Wave& wave) noexcept;
    void fill_now(Wave& wave);
    void start_filling(Wave& wave);
    void finish_filling();

    CsvReader& reader_;
    std::size_t chunk_bytes_;
    Wave waves_[2];
    int current_ = -1;
    std::thread filler_;
    std::exception_ptr error_;
    std::size_t bytes_ = 0;
    bool ahead_;  // whether the next wave is read while this one is parsed
};

// The rows of a chunk of whole records, parsed in place: a field is a view
// of the chunk's bytes, or of the row's own copy when it held doubled quotes.
class CsvRows {
public:
    CsvRows(std::string_view text, char delimiter);

    // Moves to the next row; false at the end of the chunk. Blank lines
    // (nothing but spaces and tabs) are skipped; spaces and tabs around a
    // field are not part of it. Throws MalformedCsv for malformed quoting.
    bool next_row();

    // The current row: the line on which it starts (0 for the chunk's first
    // line) and its fields, valid until the next call of next_row().
    std::size_t line() const { return row_line_; }
    std::size_t size() const { return fields_.size(); }
    std::string_view field(std::size_t k) const { return fields_[k]; }
    // Line breaks passed so far: after the last row, the chunk's lines.
    std::size_t lines() const { return line_; }
    // The byte after the current row, or after the blank lines that end the chunk.
    std::size_t position() const { return at_; }

private:
    std::string_view quoted_field();
    void end_line();

    std::string_view text_;
    std::size_t at_ = 0;
    char delimiter_;
    std::size_t line_ = 0;
    std::size_t row_line_ = 0;
    std::vector<std::string_view> fields_;
    std::deque<std::string> unquoted_;  // this row's fields that held doubled quotes, unescaped
    std::size_t unquoted_used_ = 0;
};

// Malformed quoting: the line of the chunk it is on (0 for the first) and
// what is wrong, for a message that names the line in the whole input.
// Why a file that starts with `start` (the UTF-8 byte-order mark already
// passed) is no CSV text this reader takes: UTF-16 text, a spreadsheet's
// own file, a header line holding NUL bytes; NULL for any other start.
const char* not_csv_text(std::string_view start);

struct MalformedCsv {
    std::size_t line;
    const char* problem;
    std::string message(const std::string& source, std::size_t first_line) const {
        return source + ":" + std::to_string(first_line + line) + ": malformed CSV (" + problem + ")";
    }
};

#endif
