// Peak heap use of a benchmark: the allocation functions of the C library are
// interposed by this executable (and so seen by the shared libraries it loads),
// and a memory manager reports the peak between Start and Stop.

#include "heap_peak.hpp"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

extern "C" {
// The C library's own allocation entry points, which the wrappers below call so that they do not
// call themselves.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};
std::atomic<std::int64_t> allocations{0};

void added(void* block) {
    if (block != nullptr && counting.load(std::memory_order_relaxed)) {
        // Counts the usable size of the block, which can be more than the size asked for.
        const auto now = live_bytes += static_cast<std::int64_t>(malloc_usable_size(block));
        std::int64_t peak = peak_bytes.load(std::memory_order_relaxed);
        // On failure, compare_exchange_weak reloads peak. The loop ends once the peak is at least
        // now, or now has been stored.
        while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
        }
        ++allocations;
    }
}

void removed(void* block) {
    if (block != nullptr && counting.load(std::memory_order_relaxed)) {
        live_bytes -= static_cast<std::int64_t>(malloc_usable_size(block));
    }
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
    void* block = __libc_malloc(size);
    added(block);
    return block;
}

void* calloc(std::size_t count, std::size_t size) {
    void* block = __libc_calloc(count, size);
    added(block);
    return block;
}

// The old block's size is taken off before the call, because it may be freed or moved by it.
void* realloc(void* block, std::size_t size) {
    removed(block);
    void* moved = __libc_realloc(block, size);
    // If realloc fails with a non-zero size, the old block stays live and is added back. If it
    // returns null for size 0, nothing is added.
    added(moved != nullptr ? moved : (size != 0 ? block : nullptr));
    return moved;
}

void free(void* block) {
    removed(block);
    __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size) {
    void* block = __libc_memalign(alignment, size);
    added(block);
    return block;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    // Aligned requests share memalign's counting, so each is counted once.
    return memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
    void* block = memalign(alignment, size);
    if (block == nullptr) {
        return ENOMEM;
    }
    *result = block;
    return 0;
}

}  // extern "C"

void HeapPeak::Start() {
    live_bytes = 0;
    peak_bytes = 0;
    allocations = 0;
    // Counting starts only after the three totals are reset.
    counting = true;
}

void HeapPeak::Stop(Result* result) {
    // Counting stops first, so the peak no longer changes while it is read.
    counting = false;
    result->max_bytes_used = peak_bytes.load();
    result->num_allocs = allocations.load();
}
