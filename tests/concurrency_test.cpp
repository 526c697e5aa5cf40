// Many threads calling the library at once, each on its own arrays, must get
// bit for bit what the same calls give from one thread. Built under
// ThreadSanitizer too, where any data race is reported.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "loaded_library.hpp"
#include "reference.hpp"

namespace {

// One call's inputs, together with the status and output a single thread got for them; every
// thread reads these cases but never writes them.
struct Case {
    std::vector<double> series;
    double lambda;
    std::int32_t want_trend;
    bool in_place;
    std::int32_t status;
    std::vector<double> output;  // from one thread
};

TEST(Concurrency, ThreadsMatchOneThreadBitForBit) {
    const double weights[] = {0.0, 6.25, 1600.0, 129600.0, 1e6, -1.0, -2.0, 1e16};
    std::vector<Case> cases;
    for (std::uint32_t k = 0; k < 64; ++k) {
        // Every eighth case is three points long, so short-series status is compared too;
        // otherwise k = 9 gives 6 + 333 % 300 = 39 points, within 6..305.
        const std::uint32_t n = k % 8 == 0 ? 3 : 6 + (k * 37) % 300;
        Case c{reference::wavy_series(n, k), weights[k % 8], static_cast<std::int32_t>(k % 3), k % 5 == 0, 0, {}};
        // In place, scratch starts as a copy of the series and serves as both input and output;
        // otherwise the output starts filled with -7.25.
        std::vector<double> scratch = c.in_place ? c.series : std::vector<double>(n, -7.25);
        c.status = trendsplit_symbol()(c.in_place ? scratch.data() : c.series.data(), n, c.lambda, scratch.data(),
                                       c.want_trend);
        c.output = scratch;
        cases.push_back(std::move(c));
    }

    constexpr int kThreads = 16;
    constexpr int kCallsPerThread = 3000;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCallsPerThread; ++i) {
                // Each thread starts at a different case, t * 7, and then walks all 64 cases; t =
                // 15, i = 0 gives 105 % 64 = 41.
                const Case& c = cases[static_cast<std::size_t>(t * 7 + i) % cases.size()];
                // A fresh output per call keeps threads from sharing any writable array.
                std::vector<double> output = c.in_place ? c.series : std::vector<double>(c.series.size(), -7.25);
                const double* source = c.in_place ? output.data() : c.series.data();
                const std::int32_t status = trendsplit_symbol()(source, static_cast<std::uint32_t>(c.series.size()),
                                                                c.lambda, output.data(), c.want_trend);
                // Status is compared as well, so non-OK results must match too.
                if (status != c.status || !reference::same_bits(output, c.output)) {
                    ++mismatches;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
