// Work spread over the processors.
#ifndef TRENDSPLIT_TOOLS_PARALLEL_FOR_HPP
#define TRENDSPLIT_TOOLS_PARALLEL_FOR_HPP

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

// Calls work(k) once for every k in 0 .. count - 1, on as many threads as
// there are processors but never more than there are items; the calling
// thread is one of them. Items are taken in ascending order as threads
// become free. `work` must not throw.
template <class Work>
void parallel_for(std::size_t count, Work work) {
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (std::size_t k = next++; k < count; k = next++) {
            work(k);
        }
    };
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (std::size_t t = 1; t < std::min(count, processors); ++t) {
        threads.emplace_back(worker);
    }
    worker();
    for (std::thread& thread : threads) {
        thread.join();
    }
}

#endif
