#include "cells.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "decimal_text.hpp"

namespace {

// The cells that mark a missing value: empty, or NA, #N/A, N/A, NaN or nan
// as statistics packages and spreadsheets write it, or "." as central banks'
// downloads do.
constexpr std::string_view kMissingMarks[] = {"", "NA", "#N/A", "N/A", "NaN", "nan", "."};

// Whether the whole part of a number written with a decimal comma groups its
// thousands with points as such numbers do: one to three digits (after an
// optional sign), then groups of exactly three ("-12.345.678").
bool thousands_grouped(std::string_view whole, char mark) {
    bool first = true;
    for (;;) {
        const std::size_t point = whole.find(mark);
        std::string_view group = whole.substr(0, point);
        if (first && !group.empty() && (group.front() == '-' || group.front() == '+')) {
            group.remove_prefix(1);
        }
        const bool digits = std::all_of(group.begin(), group.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digits || (first ? group.empty() || group.size() > 3 : group.size() != 3)) {
            return false;
        }
        if (point == std::string_view::npos) {
            return true;
        }
        whole.remove_prefix(point + 1);
        first = false;
    }
}

}  // namespace

int missing_mark(std::string_view cell) {
    for (int k = 0; k < static_cast<int>(std::size(kMissingMarks)); ++k) {
        if (cell == kMissingMarks[k]) {
            return k;
        }
    }
    return -1;
}

double missing_value(int mark) {
    const std::uint64_t bits = 0x7ff8000000000000u | static_cast<std::uint64_t>(mark + 1);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int mark_of(double missing) {
    std::uint64_t bits;
    std::memcpy(&bits, &missing, sizeof bits);
    const int mark = static_cast<int>(bits & 0xff) - 1;
    return mark >= 0 && mark < static_cast<int>(std::size(kMissingMarks)) ? mark : 0;
}

std::string_view missing_mark_text(int mark) { return kMissingMarks[mark]; }

std::optional<double> parse_number(std::string_view text, NumberProblem* problem, char decimal_mark) {
    const auto fail = [&](const char* reason) -> std::optional<double> {
        if (problem != nullptr) {
            problem->reason = reason;
        }
        return std::nullopt;
    };
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    std::string with_point;
    if (decimal_mark == ',' && text.find_first_of(",.") != std::string_view::npos) {
        // Where the comma is the decimal mark, a point groups thousands:
        // "1.234,5" is 1234.5 and "1.000" is 1000. A point anywhere else
        // ("1.5", "12.34") could mean either: refused, not guessed.
        const std::size_t comma = text.find(',');
        const std::string_view whole = text.substr(0, comma);
        if (whole.find('.') != std::string_view::npos && !thousands_grouped(whole, '.')) {
            return fail("is not a number where the comma is the decimal mark (a point only groups thousands, "
                        "as in 1.234,5)");
        }
        for (const char c : whole) {
            if (c != '.') {
                with_point += c;
            }
        }
        if (comma != std::string_view::npos) {
            with_point += '.';
            with_point += text.substr(comma + 1);
        }
        text = with_point;
    } else if (decimal_mark == '.' && text.find(',') != std::string_view::npos) {
        // Where the point is the decimal mark, a comma (in a quoted cell)
        // groups thousands: "1,234.5" is 1234.5; "1,5" is refused.
        const std::string_view whole = text.substr(0, text.find('.'));
        if (!thousands_grouped(whole, ',') || text.find(',', whole.size()) != std::string_view::npos) {
            return fail("is not a number (a comma only groups thousands, as in 1,234.5)");
        }
        for (const char c : text) {
            if (c != ',') {
                with_point += c;
            }
        }
        text = with_point;
    }
    if (text.empty()) {
        return fail("is empty");
    }
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
            return fail("is not a finite number");
        }
    }
    double value = 0.0;
    const auto [end, error] = trendsplit_internal::read_number(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size() || text.empty()) {
        return fail("is not a finite number");
    }
    if (error == std::errc::result_out_of_range) {
        // Too large or too small for binary64: strtod says which.
        const double rounded = std::strtod(std::string(text).c_str(), nullptr);
        return fail(std::fabs(rounded) >= 1.0 ? "is too large for a double"
                                              : "is too small for a double (it would round to zero)");
    }
    if (error == std::errc() && std::isinf(value) && problem != nullptr) {
        problem->infinite = value;
    }
    if (error != std::errc() || !std::isfinite(value)) {
        return fail("is not a finite number");
    }
    return value;
}

TextCells::Cursor::Cursor(const TextCells& column, std::size_t first) : at_(column.bytes_.data()) {
    if (column.count_ == 0) {
        return;
    }
    // The last mark at or before `first`, then the cells between.
    const auto mark = std::upper_bound(column.marks_.begin(), column.marks_.end(), first,
                                       [](std::size_t cell, const auto& entry) { return cell < entry.first; }) -
                      1;
    at_ += mark->second;
    for (std::size_t k = mark->first; k < first; ++k) {
        next();
    }
}

void TextCells::push_back(std::string_view cell) {
    if (count_ % kMarkEvery == 0) {
        marks_.emplace_back(count_, bytes_.size());
    }
    char length[10];
    std::size_t used = 0;
    for (std::size_t left = cell.size(); used == 0 || left > 0; left >>= 7) {
        length[used++] = static_cast<char>((left >= 0x80 ? 0x80 : 0) | (left & 0x7f));
    }
    bytes_.insert(bytes_.end(), length, length + used);
    bytes_.insert(bytes_.end(), cell.begin(), cell.end());
    ++count_;
}

void TextCells::append(const TextCells& later) {
    for (const auto& [cell, byte] : later.marks_) {
        marks_.emplace_back(count_ + cell, bytes_.size() + byte);
    }
    bytes_.insert(bytes_.end(), later.bytes_.begin(), later.bytes_.end());
    count_ += later.count_;
}

void TextCells::clear() {
    bytes_.clear();
    marks_.clear();
    count_ = 0;
}
