// Fuzz target for trendsplit. The input bytes choose a count (mostly 0 to 64,
// up to several thousand), a weight (any binary64), a flag and the
// observations. Each case runs out of place and in place, and the status and
// every output bit must equal those of the plain strict evaluation. For a
// finite success with 0 <= lambda <= 1e12 and n <= 64 the trend must also agree with
// the extended-precision dense solve within the conditioning bound. The same
// case also runs through the companion's tables with the lane kernel that
// TRENDSPLIT_KERNEL names or the processor prefers.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "reference.hpp"
#include "split/lanes.hpp"
#include "strict_reference.hpp"
#include "trendsplit_companion.h"

namespace {

// Reads the input front to back; past its end, zeros.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
    std::uint64_t word(int bytes) {
        std::uint64_t value = 0;
        for (int k = 0; k < bytes; ++k) {
            value |= static_cast<std::uint64_t>(byte()) << (8 * k);
        }
        return value;
    }
    double binary64() {
        const std::uint64_t bits = word(8);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::size_t remaining() const { return size_ - position_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

const double kSpecialWeights[] = {0.0, -0.0, 1.0, 6.25, 1600.0, 129600.0, 1e6, 1e15, 1e16, -1.0, -2.0, -0.5,
                                  -0.25, 4.9e-324, 1e300, std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};

std::uint32_t decode_count(Bytes& bytes) {
    const std::uint8_t selector = bytes.byte();
    if (selector < 224) {
        return selector % 65u;
    }
    return 65u + static_cast<std::uint32_t>(bytes.word(2) % 4000u);
}

double decode_weight(Bytes& bytes) {
    const std::uint8_t selector = bytes.byte();
    const std::size_t specials = sizeof kSpecialWeights / sizeof kSpecialWeights[0];
    if (selector < specials * 8) {
        return kSpecialWeights[selector % specials];
    }
    if (selector < 224) {
        return static_cast<double>(bytes.word(3)) / 64.0;  // ordinary positive weights
    }
    return bytes.binary64();
}

std::int32_t decode_flag(Bytes& bytes) {
    const std::uint8_t selector = bytes.byte();
    if (selector < 100) {
        return 0;
    }
    if (selector < 200) {
        return 1;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes.word(4)));
}

// Observations: raw binary64 values or small numbers, as the mode byte says;
// the bytes are reused cyclically when the input runs short.
std::vector<double> decode_series(Bytes& bytes, std::uint32_t n, const std::uint8_t* data, std::size_t size) {
    const bool raw = bytes.byte() & 1u;
    std::vector<double> y(n);
    const std::size_t start = size - bytes.remaining();
    const std::size_t available = bytes.remaining();
    for (std::uint32_t i = 0; i < n; ++i) {
        if (available == 0) {
            y[i] = static_cast<double>(i % 7) - 3.0;
        } else if (raw) {
            std::uint64_t bits = 0;
            for (int k = 0; k < 8; ++k) {
                bits |= static_cast<std::uint64_t>(data[start + (8 * i + k) % available]) << (8 * k);
            }
            std::memcpy(&y[i], &bits, sizeof bits);
        } else {
            const auto value = static_cast<std::int8_t>(data[start + i % available]);
            y[i] = 100.0 + static_cast<double>(i) + static_cast<double>(value) / 8.0;
        }
    }
    return y;
}

[[noreturn]] void fail(const char* what, std::uint32_t n, double lambda, std::int32_t flag, bool in_place) {
    std::fprintf(stderr, "FINDING: %s (n = %u, lambda = %.17g, want_trend = %d, %s)\n", what, n, lambda, flag,
                 in_place ? "in place" : "apart");
    std::abort();
}

bool all_finite(const std::vector<double>& values) {
    for (double v : values) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

// The trend within eps * cond * |y| of the dense solve, cond < 1 + 16 lambda;
// the second term allows for values near the subnormal range.
void check_against_dense_solve(const std::vector<double>& y, double lambda, const std::vector<double>& trend) {
    const std::vector<long double> expected = reference::dense_trend(y, lambda);
    const double cond = 1.0 + 16.0 * lambda;
    const double tolerance = 8.0 * std::numeric_limits<double>::epsilon() * cond * reference::max_abs(y) +
                             cond * 64.0 * std::numeric_limits<double>::denorm_min();
    for (std::size_t i = 0; i < y.size(); ++i) {
        if (std::fabs(static_cast<long double>(trend[i]) - expected[i]) > tolerance) {
            fail("trend differs from the dense solve beyond the conditioning bound",
                 static_cast<std::uint32_t>(y.size()), lambda, 1, false);
        }
    }
}

// Where TRENDSPLIT_KERNEL names a kernel, the tables must run that one: on
// another, a replay per kernel would test the same kernel twice.
void require_the_kernel_named() {
    const char* wanted = std::getenv("TRENDSPLIT_KERNEL");
    const char* used = trendsplit_internal::selected_kernel().name;
    if (wanted != nullptr && std::strcmp(wanted, used) != 0) {
        std::fprintf(stderr, "FINDING: TRENDSPLIT_KERNEL names the %s kernel, but the tables run the %s kernel\n",
                     wanted, used);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool kernel_checked = (require_the_kernel_named(), true);
    (void)kernel_checked;
    Bytes bytes(data, size);
    const std::uint32_t n = decode_count(bytes);
    const double lambda = decode_weight(bytes);
    const std::int32_t flag = decode_flag(bytes);
    const std::vector<double> y = decode_series(bytes, n, data, size);

    // Out of place, into an array that holds a recognisable pattern.
    const std::vector<double> before(n, -7.25);
    std::vector<double> output = before;
    const std::int32_t status = trendsplit(n ? y.data() : nullptr, n, lambda, n ? output.data() : nullptr, flag);
    const strict::Result expected = strict::evaluate(y, lambda, flag, before, false);
    if (status != expected.status) {
        fail("status differs from the strict evaluation", n, lambda, flag, false);
    }
    if (!strict::same_result(output, expected.output)) {
        fail("output differs from the strict evaluation", n, lambda, flag, false);
    }
    if ((status == TRENDSPLIT_TOO_SHORT && !strict::same_result(output, before)) ||
        (status == TRENDSPLIT_ZERO_PIVOT && !strict::same_result(output, y))) {
        fail("output is not what the status promises", n, lambda, flag, false);
    }

    // In place.
    std::vector<double> shared = y;
    const std::int32_t in_place_status =
        trendsplit(n ? shared.data() : nullptr, n, lambda, n ? shared.data() : nullptr, flag);
    const strict::Result expected_in_place = strict::evaluate(y, lambda, flag, y, true);
    if (in_place_status != expected_in_place.status || !strict::same_result(shared, expected_in_place.output)) {
        fail("in-place result differs from the strict evaluation", n, lambda, flag, true);
    }
    if (status == TRENDSPLIT_OK && !strict::same_result(shared, output)) {
        fail("in-place result differs from the out-of-place one", n, lambda, flag, true);
    }

    // The same series through the companion's tables: in every third column
    // of a table two lanes wide and more (the others hold the series
    // reversed, so that mixed-up lanes would show), each must be the
    // library's result; on a zero pivot the first column fails with a copy.
    // (Up to 1024 observations, so that the sanitized runs stay short.)
    if (n >= TRENDSPLIT_MIN_COUNT && n <= 1024) {
        const auto copies = static_cast<std::uint32_t>(2 * trendsplit_internal::selected_kernel().lanes + 1);
        std::vector<double> table(std::size_t{n} * copies);
        for (std::uint32_t c = 0; c < copies; ++c) {
            for (std::uint32_t i = 0; i < n; ++i) {
                table[std::size_t{c} * n + i] = c % 3 == 0 ? y[i] : y[n - 1 - i];
            }
        }
        const std::vector<std::uint32_t> first(copies, 0), end(copies, n);
        std::uint32_t failed = 99;
        const std::int32_t table_status = trendsplit_columns(table.data(), n, copies, first.data(), end.data(),
                                                             lambda, table.data(), flag, 0, &failed);
        if (table_status != status || (status != TRENDSPLIT_OK && failed != 0)) {
            fail("a table's status differs from the library's", n, lambda, flag, true);
        }
        for (std::uint32_t c = 0; c < (status == TRENDSPLIT_OK ? copies : 1); c += 3) {
            const std::vector<double> column(table.begin() + std::size_t{c} * n, table.begin() + std::size_t{c + 1} * n);
            if (!strict::same_result(column, expected_in_place.output)) {
                fail("a table's column differs from the library's result", n, lambda, flag, true);
            }
        }
    }

    // The weighted solve: weights of 1 are the library's result to the bit;
    // a date of every seventh made missing must give a trend that is finite
    // wherever the gapless one is, or a status that says why not.
    if (n >= TRENDSPLIT_MIN_COUNT && n <= 1024) {
        const std::vector<double> ones(n, 1.0);
        std::vector<double> weighted(n, -7.25);
        const std::int32_t weighted_status =
            trendsplit_weighted(y.data(), ones.data(), n, lambda, weighted.data(), flag, nullptr, nullptr);
        const bool finite_data = all_finite(y) && !std::isnan(lambda) && lambda >= 0.0;
        if (finite_data && (weighted_status != status || !strict::same_result(weighted, output))) {
            fail("weights of 1 differ from the library's result", n, lambda, flag, false);
        }
        std::vector<double> gappy = y;
        for (std::uint32_t i = 3; i < n; i += 7) {
            gappy[i] = std::numeric_limits<double>::quiet_NaN();
        }
        std::vector<double> filled(n);
        std::uint32_t where = 0;
        const std::int32_t gap_status =
            trendsplit_weighted(gappy.data(), nullptr, n, lambda, filled.data(), 1, nullptr, &where);
        if (gap_status == TRENDSPLIT_OK && finite_data && status == TRENDSPLIT_OK && all_finite(output) &&
            lambda >= 1e-6 && lambda <= 1e12 && !all_finite(filled) && reference::max_abs(y) < 1e290) {
            fail("a series with gaps has a trend that is not finite", n, lambda, flag, false);
        }
        if (gap_status != TRENDSPLIT_OK && gap_status != TRENDSPLIT_TOO_SHORT && gap_status != TRENDSPLIT_NOT_FINITE &&
            gap_status != TRENDSPLIT_UNDETERMINED && gap_status != TRENDSPLIT_ZERO_PIVOT) {
            fail("a series with gaps gave an unexpected status", n, lambda, flag, false);
        }
    }

    // The bound holds where no intermediate value can overflow, and says
    // something only while eps * cond stays well below 1.
    if (status == TRENDSPLIT_OK && flag != 0 && lambda >= 0.0 && lambda <= 1e12 && n <= 64 && all_finite(y) &&
        all_finite(output) && reference::max_abs(y) * (1.0 + 16.0 * lambda) < 1e290) {
        check_against_dense_solve(y, lambda, output);
    }
    return 0;
}
