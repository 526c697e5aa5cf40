// The library's solve in work arrays that the caller provides and keeps.

#include <cstddef>
#include <cstdint>

#include "core/penalty_system.hpp"
#include "trendsplit_companion.h"

extern "C" TRENDSPLIT_EXPORT uint64_t TRENDSPLIT_CALL trendsplit_workspace_size(std::uint32_t count) noexcept {
    return count < TRENDSPLIT_MIN_COUNT ? 0 : std::uint64_t{3} * count;
}

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_in_workspace(const double* series,
                                                                                std::uint32_t count, double lambda,
                                                                                double* output,
                                                                                std::int32_t want_trend,
                                                                                double* workspace) noexcept {
    if (count < TRENDSPLIT_MIN_COUNT) {
        return TRENDSPLIT_TOO_SHORT;
    }
    if (workspace == nullptr) {
        return TRENDSPLIT_BAD_ARGUMENT;
    }
    const trendsplit_internal::PenaltyBands bands = {workspace, workspace + count, workspace + 2 * std::size_t{count}};
    return trendsplit_internal::solve_in_bands(series, count, lambda, output, want_trend, bands);
}
