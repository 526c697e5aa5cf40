// Work spread over the processors.
#ifndef TRENDSPLIT_TOOLS_PARALLEL_FOR_HPP
#define TRENDSPLIT_TOOLS_PARALLEL_FOR_HPP

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// Calls work(k) once for every k in 0 .. count - 1, on as many threads as
// there are processors but never more than there are items; the calling
// thread is one of them. Items are taken in ascending order as threads
// become free. A thread that cannot be started (memory is short) leaves its
// items to those that run. The first exception that work throws stops the
// taking of items; once every thread has ended, it is thrown again here.
template <class Work>
void parallel_for(std::size_t count, Work work) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex error_lock;
    const auto worker = [&]() noexcept {
        for (std::size_t k = next++; k < count && !failed; k = next++) {
            try {
                work(k);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(error_lock);
                if (!error) {
                    error = std::current_exception();
                }
                failed = true;
            }
        }
    };
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    try {
        threads.reserve(std::min(count, processors));
        for (std::size_t t = 1; t < std::min(count, processors); ++t) {
            threads.emplace_back(worker);
        }
    } catch (const std::bad_alloc&) {
        // Fewer threads than asked: those started and this one do the work.
    } catch (const std::system_error&) {
    }
    worker();
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

#endif
