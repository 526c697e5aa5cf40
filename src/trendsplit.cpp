// The exported entry point and the penalised second-difference trend filter
// behind it: band assembly, forward elimination, back-substitution.
//
// Every formula is evaluated in binary64 in the grouping written here; the
// build forbids contraction into fused multiply-adds, so that all builds give
// the same bits.

#include "trendsplit.h"

#include "huge_pages.hpp"
#include "penalty_system.hpp"

#include <cstdlib>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace trendsplit_internal {

void assemble_bands(std::uint32_t count, double lambda, const PenaltyBands& bands) noexcept {
    // Rows of D'D: (1 -2 1), (-2 5 -4 1), interior (1 -4 6 -4 1), then the
    // mirror image at the end; only the diagonal and the upper half are kept.
    const std::uint32_t n = count;
    bands.diagonal[0] = lambda + 1.0;
    bands.upper1[0] = lambda * -2.0;
    bands.upper2[0] = lambda;
    for (std::uint32_t i = 1; i < n - 2; ++i) {
        bands.diagonal[i] = lambda * 6.0 + 1.0;
        bands.upper1[i] = lambda * -4.0;
        bands.upper2[i] = lambda;
    }
    bands.diagonal[1] = lambda * 5.0 + 1.0;
    bands.diagonal[n - 1] = lambda + 1.0;
    bands.diagonal[n - 2] = lambda * 5.0 + 1.0;
    bands.upper1[n - 2] = lambda * -2.0;
    bands.upper1[n - 1] = 0.0;
    bands.upper2[n - 2] = 0.0;
    bands.upper2[n - 1] = 0.0;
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
        const double x = (bands.diagonal[i] - bands.upper1[i] * x_next) - bands.upper2[i] * x_next2;
        output[i] = want_trend != 0 ? x : series[i] - x;
        x_next2 = x_next;
        x_next = x;
    }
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
        // output carries the right-hand side from here on.
        for (std::uint32_t i = 0; i < count; ++i) {
            output[i] = series[i];
        }
        assemble_bands(count, lambda, bands);
        if (!eliminate_forward(count, bands, output)) {
            status = TRENDSPLIT_ZERO_PIVOT;
        } else {
            substitute_backward(count, bands, series, output, want_trend);
        }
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
