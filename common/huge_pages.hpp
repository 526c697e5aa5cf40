// Advice to the kernel to back a large block with transparent huge pages.
// Shared by the library and the tool (common/ holds what both use; it is
// part of no interface and is not installed).
//
// A freshly obtained block costs one page fault per 4 KiB page when it is
// first touched; on virtual machines that is 10-15 us a page, more than the
// arithmetic on those bytes. Backed by 2 MiB pages, the same bytes fault in
// hundreds of times less often. The advice changes no value; where the kernel
// refuses it, or on systems without it, nothing happens.
#ifndef TRENDSPLIT_HUGE_PAGES_HPP
#define TRENDSPLIT_HUGE_PAGES_HPP

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace trendsplit_internal {

// Smaller blocks hold no aligned 2 MiB page, and the advice would be a system
// call for nothing (measured: no fewer faults below 2 MiB, fewer above).
constexpr std::size_t kHugePageAdviceBytes = std::size_t{2} << 20;

inline void advise_huge_pages(void* block, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (block == nullptr || bytes < kHugePageAdviceBytes) {
        return;
    }
    // The whole pages that the block touches, its allocator's header and the
    // bytes past its end included: the advice alters no byte of them, and a
    // range that starts where the mapping starts lets the kernel give the
    // first aligned 2 MiB a huge page too.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = begin / page * page;
    const std::uintptr_t last = (begin + bytes + page - 1) / page * page;
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // advice: failure is harmless
#else
    (void)block;
    (void)bytes;
#endif
}

}  // namespace trendsplit_internal

#endif
