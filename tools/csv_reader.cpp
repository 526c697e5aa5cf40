#include "csv_reader.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "input_error.hpp"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_break(char c) { return c == '\n' || c == '\r'; }

// The delimiter of a file whose first line starts `text`: ';' when that line
// holds more semicolons than commas outside quotes (files written where the
// comma is the decimal mark), ',' otherwise.
char detect_delimiter(std::string_view text) {
    std::size_t commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && is_line_break(c)) {
            break;
        } else if (!quoted) {
            commas += c == ',';
            semicolons += c == ';';
            tabs += c == '\t';
        }
    }
    return tabs > commas && tabs > semicolons ? '\t' : semicolons > commas ? ';' : ',';
}

// Where a record may end within text[from, to), outside quotes: just after
// the last LF, or after a CR whose next byte is known and is not an LF (so a
// CRLF is never cut in two). npos when there is none.
std::size_t last_line_end(std::string_view text, std::size_t from, std::size_t to) {
    for (std::size_t k = to; k > from; --k) {
        const char c = text[k - 1];
        if (c == '\n' || (c == '\r' && k < text.size() && text[k] != '\n')) {
            return k;
        }
    }
    return std::string_view::npos;
}

// Line breaks in text[from, to): LF, CR, and CRLF as one.
std::size_t count_lines(std::string_view text, std::size_t from, std::size_t to) {
    std::size_t lines = 0;
    for (std::size_t k = from; k < to; ++k) {
        lines += text[k] == '\r' || (text[k] == '\n' && (k == from || text[k - 1] != '\r'));
    }
    return lines;
}

}  // namespace

void CsvChunk::reserve(std::size_t capacity) {
    if (capacity <= capacity_) {
        return;
    }
    std::unique_ptr<char[]> larger(new char[capacity]);
    if (size_ > 0) {
        std::memcpy(larger.get(), data_.get(), size_);
    }
    data_ = std::move(larger);
    capacity_ = capacity;
}

CsvReader::CsvReader(int descriptor, std::string source) : descriptor_(descriptor), source_(std::move(source)) {
    struct stat status {};
    const bool known = fstat(descriptor, &status) == 0;
    if (known && S_ISREG(status.st_mode)) {
        size_hint_ = static_cast<std::size_t>(status.st_size);
    }
    streamed_ = known && (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISSOCK(status.st_mode));
}

bool CsvReader::ready() const {
    if (!streamed_ || at_end_) {
        return true;
    }
    pollfd waiting{descriptor_, POLLIN, 0};
    return ::poll(&waiting, 1, 0) > 0;
}

CsvReader::CsvReader(std::string_view text, std::string source)
    : source_(std::move(source)), text_(text), size_hint_(text.size()) {}

// Appends to `chunk` until it holds `bytes` or the input ends.
bool CsvReader::fill(CsvChunk& chunk, std::size_t bytes) {
    chunk.reserve(bytes);
    while (chunk.size_ < bytes && !at_end_) {
        if (descriptor_ < 0) {
            const std::size_t taken = std::min(text_.size(), bytes - chunk.size_);
            if (taken > 0) {
                std::memcpy(chunk.data_.get() + chunk.size_, text_.data(), taken);
            }
            text_.remove_prefix(taken);
            chunk.size_ += taken;
            at_end_ = text_.empty();
            continue;
        }
        const ssize_t got = ::read(descriptor_, chunk.data_.get() + chunk.size_, bytes - chunk.size_);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw InputError("cannot read " + source_ + ": " + std::strerror(errno));
        }
        at_end_ = got == 0;
        chunk.size_ += static_cast<std::size_t>(got);
        if (!at_end_ && !ready()) {
            break;  // what has arrived; a record still cut short is read on
        }
    }
    return chunk.size_ > 0;
}

// The end of the last whole record in `text`, which starts outside quotes;
// npos when no record ends in it. Quotes come in pairs around quoted
// fields (a doubled quote inside one is a pair too), so a byte is inside a
// quoted field when an odd number of quotes precede it.
std::size_t CsvReader::last_record_end(std::string_view text) const {
    std::vector<std::size_t> quotes;
    for (const char* at = text.data(); (at = static_cast<const char*>(
                                            std::memchr(at, '"', text.size() - (at - text.data())))) != nullptr;
         ++at) {
        quotes.push_back(static_cast<std::size_t>(at - text.data()));
    }
    // The stretches outside quotes, from the last: after the last closing
    // quote, then between each pair of quoted stretches.
    std::size_t to = quotes.size() % 2 == 0 ? text.size() : quotes.back();
    std::size_t q = quotes.size() % 2 == 0 ? quotes.size() : quotes.size() - 1;
    for (;;) {
        const std::size_t from = q == 0 ? 0 : quotes[q - 1] + 1;
        const std::size_t end = last_line_end(text, from, to);
        if (end != std::string_view::npos || q == 0) {
            return end;
        }
        to = quotes[q - 2];
        q -= 2;
    }
}

bool CsvReader::next_chunk(CsvChunk& chunk, std::size_t bytes) {
    bytes = std::max<std::size_t>(bytes, 1);
    chunk.size_ = 0;
    chunk.reserve(std::max(bytes, carried_.size()));
    if (!carried_.empty()) {
        std::memcpy(chunk.data_.get(), carried_.data(), carried_.size());
    }
    chunk.size_ = carried_.size();
    carried_.clear();
    for (std::size_t wanted = bytes;;) {
        if (!fill(chunk, std::max(wanted, at_start_ ? std::size_t{3} : 0)) && at_end_) {
            return false;
        }
        if (at_start_) {
            at_start_ = false;
            if (chunk.text().substr(0, 3) == "\xEF\xBB\xBF") {
                std::memmove(chunk.data_.get(), chunk.data_.get() + 3, chunk.size_ - 3);
                chunk.size_ -= 3;
                continue;  // read up to `wanted` again
            }
        }
        // At the end of the input the last record needs no line break.
        const std::size_t end = at_end_ ? chunk.size_ : last_record_end(chunk.text());
        if (end != std::string_view::npos) {
            carried_.assign(chunk.data_.get() + end, chunk.size_ - end);
            chunk.size_ = end;
            break;
        }
        if (chunk.size_ >= wanted) {
            wanted *= 2;  // no record ends in what was read: one longer than `wanted`
        }
    }
    if (delimiter_ == 0) {
        delimiter_ = detect_delimiter(chunk.text());
    }
    return chunk.size_ > 0;
}

CsvWaves::CsvWaves(CsvReader& reader, std::size_t chunk_bytes, std::size_t width, CsvChunk first,
                   std::size_t offset)
    : reader_(reader), chunk_bytes_(chunk_bytes), ahead_(reader.from_file()) {
    for (Wave& wave : waves_) {
        wave.chunks.resize(width);
    }
    bytes_ = first.text().size();
    waves_[1].chunks[0] = std::move(first);
    waves_[1].texts.push_back(waves_[1].chunks[0].text().substr(offset));
    Wave& rest = waves_[1];
    for (std::size_t k = 1; k < width && reader_.ready() && reader_.next_chunk(rest.chunks[k], chunk_bytes_); ++k) {
        rest.texts.push_back(rest.chunks[k].text());
        bytes_ += rest.texts.back().size();
    }
}

CsvWaves::~CsvWaves() {
    if (filler_.joinable()) {
        filler_.join();
    }
}

void CsvWaves::fill(Wave& wave) noexcept {
    try {
        wave.texts.clear();
        wave.bytes = 0;
        for (CsvChunk& chunk : wave.chunks) {
            if ((!wave.texts.empty() && !reader_.ready()) || !reader_.next_chunk(chunk, chunk_bytes_)) {
                break;
            }
            wave.texts.push_back(chunk.text());
            wave.bytes += chunk.text().size();
        }
    } catch (...) {
        error_ = std::current_exception();
    }
}

void CsvWaves::start_filling(Wave& wave) {
    try {
        filler_ = std::thread([this, &wave] { fill(wave); });
    } catch (const std::system_error&) {
        fill(wave);  // no thread: read now
    } catch (const std::bad_alloc&) {
        fill(wave);
    }
}

void CsvWaves::fill_now(Wave& wave) {
    fill(wave);
    if (error_) {
        std::rethrow_exception(error_);
    }
}

void CsvWaves::finish_filling() {
    if (filler_.joinable()) {
        filler_.join();
    }
    if (error_) {
        std::rethrow_exception(error_);
    }
}

const std::vector<std::string_view>& CsvWaves::next() {
    if (current_ < 0) {
        current_ = 1;  // the first wave, read when made
    } else {
        if (ahead_) {
            finish_filling();
        } else {
            fill_now(waves_[1 - current_]);
        }
        current_ = 1 - current_;
        bytes_ += waves_[current_].bytes;
    }
    // The wave just parsed is free: the one after this is read into it.
    if (ahead_ && !waves_[current_].texts.empty()) {
        start_filling(waves_[1 - current_]);
    }
    return waves_[current_].texts;
}

CsvRows::CsvRows(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}

// Passes the line break at at_: an LF, a CR, or a CRLF.
void CsvRows::end_line() {
    if (at_ < text_.size()) {
        at_ += text_[at_] == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n' ? 2 : 1;
        ++line_;
    }
}

// The field whose opening quote is at at_, up to its closing quote, with each
// doubled quote inside it read as one.
std::string_view CsvRows::quoted_field() {
    const std::size_t start = ++at_;
    std::string* copy = nullptr;
    for (;;) {
        const void* found = std::memchr(text_.data() + at_, '"', text_.size() - at_);
        if (found == nullptr) {
            throw MalformedCsv{row_line_, "a quoted field is not closed"};
        }
        const std::size_t quote = static_cast<std::size_t>(static_cast<const char*>(found) - text_.data());
        line_ += count_lines(text_, at_, quote);
        const bool doubled = quote + 1 < text_.size() && text_[quote + 1] == '"';
        if (doubled || copy != nullptr) {
            if (copy == nullptr) {
                if (unquoted_used_ == unquoted_.size()) {
                    unquoted_.emplace_back();
                }
                copy = &unquoted_[unquoted_used_++];
                copy->clear();
            }
            copy->append(text_.data() + at_, quote - at_ + (doubled ? 1 : 0));
        }
        at_ = quote + (doubled ? 2 : 1);
        if (!doubled) {
            return copy != nullptr ? std::string_view(*copy) : text_.substr(start, quote - start);
        }
    }
}

bool CsvRows::next_row() {
    fields_.clear();
    unquoted_used_ = 0;
    const std::size_t size = text_.size();
    for (;;) {  // blank lines
        while (at_ < size && is_blank(text_[at_])) {
            ++at_;
        }
        if (at_ == size) {
            return false;
        }
        if (!is_line_break(text_[at_])) {
            break;
        }
        end_line();
    }
    row_line_ = line_;
    for (;;) {
        while (at_ < size && is_blank(text_[at_])) {
            ++at_;
        }
        if (at_ < size && text_[at_] == '"') {
            fields_.push_back(quoted_field());
            while (at_ < size && is_blank(text_[at_])) {
                ++at_;
            }
            if (at_ < size && text_[at_] != delimiter_ && !is_line_break(text_[at_])) {
                throw MalformedCsv{line_, "text after the closing quote of a field"};
            }
        } else {
            const std::size_t start = at_;
            std::size_t kept = at_;  // just after the last byte that is not a blank
            for (; at_ < size; ++at_) {
                const char c = text_[at_];
                if (c == delimiter_ || is_line_break(c)) {
                    break;
                }
                if (c == '"') {
                    throw MalformedCsv{line_, "a quote inside an unquoted field"};
                }
                if (!is_blank(c)) {
                    kept = at_ + 1;
                }
            }
            fields_.push_back(text_.substr(start, kept - start));
        }
        if (at_ < size && text_[at_] == delimiter_) {
            ++at_;
            continue;
        }
        end_line();
        return true;
    }
}

const char* not_csv_text(std::string_view start) {
    if (start.substr(0, 2) == "\xFF\xFE" || start.substr(0, 2) == "\xFE\xFF") {
        return "this is UTF-16 text, not UTF-8; save it as UTF-8 (a spreadsheet's \"CSV UTF-8\")";
    }
    if (start.substr(0, 4) == std::string_view("PK\x03\x04", 4)) {
        return "this is not a CSV but a zip archive, such as a spreadsheet's own file (.xlsx, .ods); save it as CSV";
    }
    if (start.substr(0, 4) == "\xD0\xCF\x11\xE0") {
        return "this is not a CSV but a spreadsheet's own file (.xls); save it as CSV";
    }
    const std::string_view first_line = start.substr(0, start.find_first_of("\r\n"));
    if (first_line.find('\0') != std::string_view::npos) {
        return "the header line holds NUL bytes: this is no UTF-8 text (UTF-16 without its mark?); save it as UTF-8";
    }
    return nullptr;
}
