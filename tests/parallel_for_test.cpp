// The tool's pool of threads: every item once, from many jobs in a row (a
// thread that starts late must still take up the first), the first
// exception back to the caller, and a call from inside a job run alone.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "parallel_for.hpp"

namespace {

TEST(ParallelFor, EveryItemOnceJobAfterJob) {
    for (std::size_t count = 0; count < 200; ++count) {
        std::vector<std::atomic<int>> calls(count);
        parallel_for(count, [&](std::size_t k) { ++calls[k]; });
        for (std::size_t k = 0; k < count; ++k) {
            ASSERT_EQ(calls[k].load(), 1) << "item " << k << " of " << count;
        }
    }
}

TEST(ParallelFor, TheFirstExceptionReachesTheCaller) {
    std::atomic<int> after{0};
    EXPECT_THROW(parallel_for(1000,
                              [&](std::size_t k) {
                                  if (k == 3) {
                                      throw std::runtime_error("item 3");
                                  }
                                  ++after;
                              }),
                 std::runtime_error);
    std::atomic<int> calls{0};
    parallel_for(64, [&](std::size_t) { ++calls; });  // the pool works on
    EXPECT_EQ(calls.load(), 64);
}

TEST(ParallelFor, ACallFromInsideAJobRunsAlone) {
    std::vector<std::atomic<int>> calls(8 * 8);
    parallel_for(8, [&](std::size_t outer) {
        parallel_for(8, [&](std::size_t inner) { ++calls[outer * 8 + inner]; });
    });
    for (const std::atomic<int>& call : calls) {
        EXPECT_EQ(call.load(), 1);
    }
}

}  // namespace
