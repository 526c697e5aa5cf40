// The series of a CSV file, read in one pass and kept compactly: the labels
// of the first column packed in one arena, each chosen series as doubles.
#ifndef TRENDSPLIT_TOOLS_SERIES_TABLE_HPP
#define TRENDSPLIT_TOOLS_SERIES_TABLE_HPP

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "csv_reader.hpp"
#include "observations.hpp"

// What a cell holds when it is not a usable number: the reason, for a message.
struct NumberProblem {
    std::string reason;
};

// A finite binary64 number in decimal or scientific notation, with an
// optional sign (one: "+-5" is not a number) and surrounding blanks.
// Otherwise the reason it is not one.
std::optional<double> parse_number(std::string_view text, NumberProblem* problem = nullptr);

// The first column's labels, one after the other, each preceded by its length
// (a variable-length integer); read in order with for_each, from the start or
// from any multiple of kBlock.
class LabelColumn {
public:
    static constexpr std::size_t kBlock = std::size_t{1} << 15;

    void push_back(std::string_view label);
    std::size_t size() const { return count_; }
    void shrink_to_fit() {
        bytes_.shrink_to_fit();
        block_starts_.shrink_to_fit();
    }
    // Calls visit(i, label) for the labels first .. first + count - 1;
    // `first` is a multiple of kBlock.
    template <class Visit>
    void for_each(std::size_t first, std::size_t count, Visit visit) const {
        std::size_t at = block_starts_[first / kBlock];
        for (std::size_t i = first; i < first + count; ++i) {
            std::size_t length = 0;
            for (int shift = 0;; shift += 7) {
                const auto byte = static_cast<unsigned char>(bytes_[at++]);
                length |= static_cast<std::size_t>(byte & 0x7f) << shift;
                if (byte < 0x80) {
                    break;
                }
            }
            visit(i, std::string_view(bytes_).substr(at, length));
            at += length;
        }
    }
    template <class Visit>
    void for_each(Visit visit) const {
        if (count_ > 0) {
            for_each(0, count_, visit);
        }
    }

private:
    std::string bytes_;
    std::vector<std::size_t> block_starts_;  // where labels 0, kBlock, 2 kBlock, ... begin
    std::size_t count_ = 0;
};

struct Series {
    std::string name;
    std::size_t column;  // 0-based position in the file
    Observations values;
};

struct SeriesTable {
    std::string label_name;  // the header of the first column
    LabelColumn labels;
    std::vector<Series> series;
};

// Reads the whole table from `reader`: the first row is the header, the first
// column holds labels. Each request is a header name or a 1-based column
// position (column 1 is the label); with no requests, every column after the
// label whose first non-empty cell is a number, or the only column after the
// label. Every chosen cell must be a finite number, each series needs at least
// `minimum_count` values, and no two chosen series (nor a series and the
// label column) may share a name. Throws InputError naming the source, the
// line and the column.
SeriesTable read_series_table(CsvReader& reader, const std::vector<std::string>& requests,
                              std::size_t minimum_count);

#endif
