// The cells of a CSV table: the marks of a missing value, numbers as files
// write them, and text cells kept compactly.
#ifndef TRENDSPLIT_TOOLS_CELLS_HPP
#define TRENDSPLIT_TOOLS_CELLS_HPP

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "observations.hpp"

// Which missing mark a cell is (empty, NA, #N/A, N/A, NaN, nan or "."), or
// -1; the text of mark k.
int missing_mark(std::string_view cell);
std::string_view missing_mark_text(int mark);

// A missing cell's value: NaN whose payload is the cell's mark, so that a
// fault found once the whole table is read can still quote the cell; and
// the mark back from such a value (0, the empty cell, for any other NaN).
double missing_value(int mark);
int mark_of(double missing);

// What a cell holds when it is not a usable number: the reason, for a message.
struct NumberProblem {
    std::string reason;
    double infinite = 0.0;  // the value of a number too large for a double or written as one (inf), else 0
};

// A finite binary64 number in decimal or scientific notation, with an
// optional sign (one: "+-5" is not a number) and surrounding blanks, and
// `decimal_mark` ('.' or ',') before its fraction. Otherwise the reason it
// is not one.
std::optional<double> parse_number(std::string_view text, NumberProblem* problem = nullptr, char decimal_mark = '.');

// The cells of a text column, one after the other, each preceded by its
// length (a variable-length integer), in memory advised for huge pages;
// read in order with a Cursor from any cell.
class TextCells {
public:
    class Cursor {
    public:
        Cursor(const TextCells& column, std::size_t first);
        std::string_view next() {
            std::size_t length = 0;
            for (int shift = 0;; shift += 7) {
                const auto byte = static_cast<unsigned char>(*at_++);
                length |= static_cast<std::size_t>(byte & 0x7f) << shift;
                if (byte < 0x80) {
                    break;
                }
            }
            const std::string_view cell(at_, length);
            at_ += length;
            return cell;
        }

    private:
        const char* at_;
    };

    void push_back(std::string_view cell);
    // Appends the cells of `later`.
    void append(const TextCells& later);
    void clear();
    void reserve(std::size_t bytes) { bytes_.reserve(bytes); }
    std::size_t size() const { return count_; }
    std::size_t bytes() const { return bytes_.size(); }
    // Calls visit(i, cell) for every cell, in order.
    template <class Visit>
    void for_each(Visit visit) const {
        Cursor cursor(*this, 0);
        for (std::size_t i = 0; i < count_; ++i) {
            visit(i, cursor.next());
        }
    }

private:
    static constexpr std::size_t kMarkEvery = 64;
    std::vector<char, HugePageAllocator<char>> bytes_;
    // Where some cells start, at most kMarkEvery cells apart: (cell, byte).
    std::vector<std::pair<std::size_t, std::size_t>> marks_;
    std::size_t count_ = 0;
};

#endif
