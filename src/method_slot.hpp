// The method slot: what a method brings to a request. The request
// (request.cpp) checks every setting by the rule book and fills the
// defaults that depend on no method; a method resolves its own, says how
// much workspace it needs, splits a table, and words its own refusals.
#ifndef TRENDSPLIT_METHOD_SLOT_HPP
#define TRENDSPLIT_METHOD_SLOT_HPP

#include <cstdint>

namespace trendsplit_internal {

// A request's settings, as numbers: NaN where not given, until the method
// resolves its own defaults.
struct RequestSettings {
    double lambda;
    std::uint32_t per_year;  // 0: unknown
    std::uint32_t options;   // TRENDSPLIT_ONE_SIDED, _LOG and _GAPS bits
    double horizon;
    double lags;
};

// A table as the caller lays it out: with stride 0 the columns one after
// the other, otherwise value i of column c at table[i * stride + c].
struct TableView {
    const double* table;
    std::uint32_t rows;
    std::uint32_t columns;
    std::uint64_t stride;

    std::uint64_t at(std::uint32_t i, std::uint32_t c) const noexcept {
        return stride == 0 ? std::uint64_t{c} * rows + i : i * stride + c;
    }
};

struct MethodSlot {
    const char* name;   // as users write it
    const char* title;  // in words: "the regression filter"
    void (*resolve)(RequestSettings& settings);
    std::uint64_t (*workspace_size)(const RequestSettings& settings, const TableView& view);
    // trendsplit_request_split()'s contract, the arguments checked.
    std::int32_t (*split)(const RequestSettings& settings, const TableView& view, double* trend, double* cycle,
                          std::uint32_t* first, std::uint32_t* end, double* workspace, std::uint64_t workspace_size,
                          std::uint32_t* failed);
    // Words for the method's own statuses; 0 and nothing written for others.
    std::uint32_t (*describe)(const RequestSettings& settings, std::int32_t status, const std::uint32_t* failed,
                              const char* subject, char* text, std::uint32_t size);
};

extern const MethodSlot kSmootherMethod;
extern const MethodSlot kRegressionMethod;

}  // namespace trendsplit_internal

#endif
