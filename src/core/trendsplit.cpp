// The exported entry point and the penalised second-difference trend filter
// behind it: band assembly, forward elimination, back-substitution.
//
// Every formula is evaluated in binary64 in the grouping written here; the
// build forbids contraction into fused multiply-adds, so that all builds give
// the same bits.

#include "trendsplit.h"

#include "huge_pages.hpp"
#include "core/penalty_system.hpp"

#include <cstdlib>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace trendsplit_internal {

void assemble_bands(std::uint32_t count, double lambda, const PenaltyBands& bands) noexcept {
    const PenaltyRows rows(lambda);
    const std::uint32_t n = count;
    const auto put = [&](std::uint32_t i, const BandRow& row) {
        bands.diagonal[i] = row.d;
        bands.upper1[i] = row.e;
        bands.upper2[i] = row.f;
    };
    put(0, rows.first);
    put(1, rows.second);
    for (std::uint32_t i = 2; i < n - 2; ++i) {
        put(i, rows.interior);
    }
    put(n - 2, rows.before_last);
    put(n - 1, rows.last);
}

bool eliminate_forward(std::uint32_t count, const PenaltyBands& bands, const double* rhs) noexcept {
    EliminationState state;
    for (std::uint32_t i = 0; i < count; ++i) {
        FactorRow row;
        if (!eliminate_row(state, bands.diagonal[i], bands.upper1[i], bands.upper2[i], rhs[i], row)) {
            return false;
        }
        bands.upper1[i] = row.beta;
        bands.upper2[i] = row.gamma;
        bands.diagonal[i] = row.z;
    }
    return true;
}

void substitute_backward(std::uint32_t count, const PenaltyBands& bands, const double* series,
                         double* output, std::int32_t want_trend) noexcept {
    // series[i] is read before output[i] is written, and no later step reads
    // series[i] again, so the cycle is right even when output is series.
    std::uint32_t i = count - 1;
    double x_next = bands.diagonal[i];
    double x_next2 = 0.0;
    output[i] = want_trend != 0 ? x_next : series[i] - x_next;
    while (i-- > 0) {
        double x;
        substituted(x, bands.diagonal[i], bands.upper1[i], x_next, bands.upper2[i], x_next2);
        output[i] = want_trend != 0 ? x : series[i] - x;
        x_next2 = x_next;
        x_next = x;
    }
}

std::int32_t solve_in_bands(const double* series, std::uint32_t count, double lambda, double* output,
                            std::int32_t want_trend, const PenaltyBands& bands) noexcept {
    // output carries the right-hand side from here on.
    for (std::uint32_t i = 0; i < count; ++i) {
        output[i] = series[i];
    }
    assemble_bands(count, lambda, bands);
    if (!eliminate_forward(count, bands, output)) {
        return TRENDSPLIT_ZERO_PIVOT;
    }
    substitute_backward(count, bands, series, output, want_trend);
    return TRENDSPLIT_OK;
}

}  // namespace trendsplit_internal

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit(const double* series,
                                                                   std::uint32_t count,
                                                                   double lambda, double* output,
                                                                   std::int32_t want_trend) noexcept {
    using namespace trendsplit_internal;

    if (count < TRENDSPLIT_MIN_COUNT) {
        return TRENDSPLIT_TOO_SHORT;
    }

    const PenaltyBands bands = {
        static_cast<double*>(std::calloc(count, sizeof(double))),
        static_cast<double*>(std::calloc(count, sizeof(double))),
        static_cast<double*>(std::calloc(count, sizeof(double))),
    };
    std::int32_t status = TRENDSPLIT_OK;
    if (bands.diagonal == nullptr || bands.upper1 == nullptr || bands.upper2 == nullptr) {
        status = TRENDSPLIT_NO_MEMORY;
    } else {
        // Long bands are first touched below; fresh pages are cheaper huge.
        advise_huge_pages(bands.diagonal, std::size_t{count} * sizeof(double));
        advise_huge_pages(bands.upper1, std::size_t{count} * sizeof(double));
        advise_huge_pages(bands.upper2, std::size_t{count} * sizeof(double));
        status = solve_in_bands(series, count, lambda, output, want_trend, bands);
    }
    std::free(bands.diagonal);
    std::free(bands.upper1);
    std::free(bands.upper2);
    return status;
}

#ifdef _WIN32
// The library has no per-process or per-thread set-up: every notification
// succeeds and nothing else happens.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
#endif
