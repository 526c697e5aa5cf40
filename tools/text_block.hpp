// Text made of many small pieces, such as the rows of a table: room is made
// once per piece, and bytes and numbers are put straight into it.
#ifndef TRENDSPLIT_TOOLS_TEXT_BLOCK_HPP
#define TRENDSPLIT_TOOLS_TEXT_BLOCK_HPP

#include <charconv>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#include "decimal_text.hpp"

// Aligned to a cache line: blocks side by side in an array are filled by
// separate threads.
class alignas(64) TextBlock {
public:
    // The most bytes put_number writes: "-2.2250738585072014e-308".
    static constexpr std::size_t kNumberBytes = 24;

    void clear() { size_ = 0; }
    std::string_view view() const { return {data_.get(), size_}; }

    // Makes room for `bytes` more; the puts below need it made first.
    void make_room(std::size_t bytes) {
        if (capacity_ - size_ < bytes) {
            grow(bytes);
        }
    }
    void put(char c) { data_[size_++] = c; }
    void put(std::string_view text) {
        std::memcpy(data_.get() + size_, text.data(), text.size());
        size_ += text.size();
    }
    // The shortest decimal text that reads back as exactly `value`.
    void put_number(double value) {
        char* const at = data_.get() + size_;
        size_ = static_cast<std::size_t>(trendsplit_internal::shortest_text(at, at + kNumberBytes, value).ptr - data_.get());
    }

private:
    void grow(std::size_t bytes) {
        const std::size_t capacity = std::max(2 * capacity_, size_ + bytes);
        std::unique_ptr<char[]> larger(new char[capacity]);
        if (size_ > 0) {
            std::memcpy(larger.get(), data_.get(), size_);
        }
        data_ = std::move(larger);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

#endif
