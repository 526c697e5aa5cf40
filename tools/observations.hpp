// Arrays of observations as the tool keeps them: a vector whose storage is
// advised for transparent huge pages once it is large, because first touching
// fresh pages costs the tool more than reading and splitting the numbers in
// them.
#ifndef TRENDSPLIT_TOOLS_OBSERVATIONS_HPP
#define TRENDSPLIT_TOOLS_OBSERVATIONS_HPP

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "huge_pages.hpp"

template <class T>
struct HugePageAllocator {
    using value_type = T;
    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        void* block = count <= static_cast<std::size_t>(-1) / sizeof(T) ? std::malloc(count * sizeof(T)) : nullptr;
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        trendsplit_internal::advise_huge_pages(block, count * sizeof(T));
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t) noexcept { std::free(block); }

    // Growing the vector leaves new elements uninitialised, as for an array
    // of double: whoever grows it writes every element, and a zero fill
    // would be one more pass over fresh memory.
    template <class U>
    void construct(U* element) noexcept {
        ::new (static_cast<void*>(element)) U;
    }
    template <class U, class... Arguments>
    void construct(U* element, Arguments&&... arguments) {
        ::new (static_cast<void*>(element)) U(std::forward<Arguments>(arguments)...);
    }

    template <class U>
    bool operator==(const HugePageAllocator<U>&) const noexcept { return true; }
    template <class U>
    bool operator!=(const HugePageAllocator<U>&) const noexcept { return false; }
};

using Observations = std::vector<double, HugePageAllocator<double>>;

// One series of a table kept row by row, as a CSV file arrives: its value
// at date i is data[i * stride]. Empty (no data) where a part was not asked
// for.
template <class T>
struct Strided {
    T* data = nullptr;
    std::size_t stride = 1, count = 0;
    T& operator[](std::size_t i) const { return data[i * stride]; }
    std::size_t size() const { return count; }
    bool empty() const { return data == nullptr; }
};
using ColumnView = Strided<const double>;
using ColumnSpan = Strided<double>;

#endif
