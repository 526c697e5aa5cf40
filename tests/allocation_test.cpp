// Allocation behaviour of trendsplit, with calloc and free interposed by this
// executable: a chosen request can be made to fail, and every block the
// library obtains must be released before it returns.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "loaded_library.hpp"
#include "reference.hpp"

extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void __libc_free(void* block);

namespace {

// What the interposed allocator saw while armed.
struct AllocationLog {
    bool armed = false;
    int fail_request = -1;  // index of the calloc request to refuse, or -1
    int requests = 0;
    std::size_t request_bytes[8] = {};
    std::vector<void*>* live = nullptr;
};

AllocationLog log_state;

}  // namespace

extern "C" void* calloc(std::size_t count, std::size_t size) {
    if (!log_state.armed) {
        return __libc_calloc(count, size);
    }
    const int request = log_state.requests++;
    if (request < 8) {
        log_state.request_bytes[request] = count * size;
    }
    if (request == log_state.fail_request) {
        return nullptr;
    }
    void* block = __libc_calloc(count, size);
    if (block != nullptr) {
        log_state.armed = false;  // the vector below may allocate itself
        log_state.live->push_back(block);
        log_state.armed = true;
    }
    return block;
}

extern "C" void free(void* block) {
    if (log_state.armed && block != nullptr) {
        for (auto it = log_state.live->begin(); it != log_state.live->end(); ++it) {
            if (*it == block) {
                log_state.live->erase(it);
                break;
            }
        }
    }
    __libc_free(block);
}

namespace {

struct Outcome {
    std::int32_t status;
    int requests;
    std::vector<std::size_t> request_bytes;
    std::vector<void*> kept;
};

// One call with the allocator armed; `output` is used as given.
Outcome call_logged(const double* series, std::uint32_t n, double lambda, double* output,
                    int fail_request) {
    const TrendsplitFunction function = trendsplit_symbol();  // loaded before arming
    std::vector<void*> live;
    live.reserve(16);
    log_state = AllocationLog{};
    log_state.fail_request = fail_request;
    log_state.live = &live;
    log_state.armed = true;
    const std::int32_t status = function(series, n, lambda, output, 1);
    log_state.armed = false;
    Outcome outcome{status, log_state.requests, {}, live};
    for (int i = 0; i < log_state.requests && i < 8; ++i) {
        outcome.request_bytes.push_back(log_state.request_bytes[i]);
    }
    return outcome;
}

TEST(Allocation, ShortSeriesAllocatesNothing) {
    for (std::uint32_t n = 0; n < TRENDSPLIT_MIN_COUNT; ++n) {
        const Outcome outcome = call_logged(nullptr, n, 1600.0, nullptr, -1);
        EXPECT_EQ(outcome.status, TRENDSPLIT_TOO_SHORT);
        EXPECT_EQ(outcome.requests, 0);
    }
}

// Each of the three requests refused in turn, for small arrays and for arrays
// large enough to be mapped pages: status 2, all three asked for, output
// untouched, nothing kept.
TEST(Allocation, EachFailedRequestReleasesTheOthers) {
    for (std::uint32_t n : {6u, 100u, 200000u}) {
        const std::vector<double> y = reference::wavy_series(n, n);
        for (int fail_request = 0; fail_request < 3; ++fail_request) {
            SCOPED_TRACE(testing::Message() << "n = " << n << ", failing request " << fail_request);
            std::vector<double> output(n, -7.25);
            const Outcome outcome = call_logged(y.data(), n, 1600.0, output.data(), fail_request);
            EXPECT_EQ(outcome.status, TRENDSPLIT_NO_MEMORY);
            EXPECT_EQ(outcome.requests, 3);
            EXPECT_EQ(output, std::vector<double>(n, -7.25));
            EXPECT_TRUE(outcome.kept.empty());
        }
    }
}

// Success and the zero pivot both obtain exactly three arrays of n doubles and
// release them.
TEST(Allocation, EveryOutcomeReleasesTheBands) {
    const struct {
        double lambda;
        std::int32_t status;
    } cases[] = {{1600.0, TRENDSPLIT_OK}, {-1.0, TRENDSPLIT_ZERO_PIVOT}, {1.0e16, TRENDSPLIT_ZERO_PIVOT},
                 {std::nan(""), TRENDSPLIT_OK}};
    const std::uint32_t n = 50;
    const std::vector<double> y = reference::wavy_series(n, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lambda);
        std::vector<double> output(n);
        const Outcome outcome = call_logged(y.data(), n, c.lambda, output.data(), -1);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.request_bytes, std::vector<std::size_t>(3, n * sizeof(double)));
        EXPECT_TRUE(outcome.kept.empty());
    }
}

}  // namespace
