#include "csv_reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "input_error.hpp"

namespace {

constexpr std::size_t kChunkBytes = 1 << 20;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The delimiter of a file whose first line starts `text`: ';' when that line
// holds more semicolons than commas outside quotes (files written where the
// comma is the decimal mark), ',' otherwise.
char detect_delimiter(std::string_view text) {
    std::size_t commas = 0, semicolons = 0;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == '\n' || c == '\r')) {
            break;
        } else if (!quoted) {
            commas += c == ',';
            semicolons += c == ';';
        }
    }
    return semicolons > commas ? ';' : ',';
}

}  // namespace

CsvReader::CsvReader(int descriptor, std::string source)
    : descriptor_(descriptor), source_(std::move(source)), chunk_(kChunkBytes) {}

CsvReader::CsvReader(std::string_view text, std::string source)
    : source_(std::move(source)), pending_(text), at_end_(true) {}

bool CsvReader::refill() {
    if (at_end_) {
        return false;
    }
    std::size_t filled = 0;
    // At the start, read at least the three bytes of a byte-order mark.
    do {
        const ssize_t got = ::read(descriptor_, chunk_.data() + filled, chunk_.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw InputError("cannot read " + source_ + ": " + std::strerror(errno));
        }
        if (got == 0) {
            at_end_ = true;
            break;
        }
        filled += static_cast<std::size_t>(got);
    } while (at_start_ && filled < 3);
    pending_ = std::string_view(chunk_.data(), filled);
    return filled > 0;
}

void CsvReader::malformed(std::size_t line, const char* what) const {
    throw InputError(source_ + ":" + std::to_string(line) + ": malformed CSV (" + what + ")");
}

void CsvReader::end_field() {
    fields_.resize(kept_);
    ends_.push_back(kept_);
}

// One character through the field states; true when it ends the row.
bool CsvReader::feed(char c, bool line_break, bool row_started, State& state) {
    switch (state) {
        case State::field_start:
            if (c == '"') {
                state = State::quoted;
            } else if (c == delimiter_) {
                end_field();
            } else if (line_break) {
                if (row_started) {
                    end_field();
                    return true;
                }
            } else if (!is_blank(c)) {
                fields_ += c;
                kept_ = fields_.size();
                state = State::unquoted;
            }
            break;
        case State::unquoted:
            if (c == delimiter_) {
                end_field();
                state = State::field_start;
            } else if (line_break) {
                end_field();
                return true;
            } else if (c == '"') {
                malformed(line_, "a quote inside an unquoted field");
            } else {
                fields_ += c;
                if (!is_blank(c)) {
                    kept_ = fields_.size();
                }
            }
            break;
        case State::quoted:
            if (c == '"') {
                state = State::quote_seen;
            } else {
                fields_ += c;
                kept_ = fields_.size();
            }
            break;
        case State::quote_seen:
            if (c == '"') {
                fields_ += c;
                kept_ = fields_.size();
                state = State::quoted;
                break;
            }
            state = State::after_quoted;
            [[fallthrough]];
        case State::after_quoted:
            if (c == delimiter_) {
                end_field();
                state = State::field_start;
            } else if (line_break) {
                end_field();
                return true;
            } else if (!is_blank(c)) {
                malformed(line_, "text after the closing quote of a field");
            }
            break;
    }
    return false;
}

bool CsvReader::next_row() {
    fields_.clear();
    ends_.clear();
    kept_ = 0;
    State state = State::field_start;
    bool row_started = false;
    for (;;) {
        if (pending_.empty() && !refill()) {
            break;
        }
        if (at_start_) {
            at_start_ = false;
            if (pending_.substr(0, 3) == "\xEF\xBB\xBF") {
                pending_.remove_prefix(3);
                continue;
            }
        }
        if (delimiter_ == 0) {
            delimiter_ = detect_delimiter(pending_);
        }
        const char c = pending_.front();
        pending_.remove_prefix(1);

        const bool line_break = c == '\n' || c == '\r';
        const bool second_half_of_crlf = c == '\n' && after_cr_;
        after_cr_ = c == '\r';
        if (line_break && !second_half_of_crlf) {
            ++line_;
        }
        if (second_half_of_crlf && state != State::quoted) {
            continue;
        }
        if (!row_started && !line_break && !is_blank(c)) {
            row_started = true;
            row_line_ = line_;
        }

        if (feed(c, line_break, row_started, state)) {
            return true;
        }
    }
    if (state == State::quoted) {
        malformed(row_line_, "a quoted field is not closed");
    }
    if (!row_started) {
        return false;
    }
    end_field();
    return true;
}
