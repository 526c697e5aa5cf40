// The smoother as a request's method: trendsplit_split() and
// trendsplit_split_rows(), bit for bit, with the weight from the dates'
// frequency when none is given.

#include <cmath>

#include "method_slot.hpp"
#include "text.hpp"
#include "trendsplit_companion.h"

namespace trendsplit_internal {
namespace {

// A NaN lambda means no weight was given. A nonzero per_year picks the fourth-power weight: for
// example, 12 per year gives ratio 3 and 1600 × 81 = 129600. Otherwise the quarterly 1600 is used.
void resolve(RequestSettings& settings) {
    if (std::isnan(settings.lambda)) {
        settings.lambda = settings.per_year != 0 ? trendsplit_frequency_weight(settings.per_year) : 1600.0;
    }
}

// A stride of 0 selects the contiguous table form, whose workspace also depends on the options.
// Any other stride selects the row form. This test must match the one in split, so that the size
// fits the call that is made.
std::uint64_t workspace_size(const RequestSettings& settings, const TableView& view) {
    return view.stride == 0 ? trendsplit_split_workspace_size(view.rows, view.columns, settings.options)
                            : trendsplit_split_rows_workspace_size(view.rows, view.columns);
}

std::int32_t split(const RequestSettings& settings, const TableView& view, double* trend, double* cycle,
                   std::uint32_t* first, std::uint32_t* end, double* workspace, std::uint64_t workspace_size,
                   std::uint32_t* failed) {
    // The lambda used here is the one resolve settled, so resolve must run before split.
    return view.stride == 0
               ? trendsplit_split(view.table, view.rows, view.columns, settings.lambda, settings.options, trend, cycle,
                                  first, end, failed, workspace, workspace_size)
               : trendsplit_split_rows(view.table, view.rows, view.columns, view.stride, settings.lambda,
                                       settings.options, trend, cycle, first, end, failed, workspace,
                                       workspace_size);
}

// Only success is described. On failure nothing is written and 0 is returned, which leaves the
// words to the library's own status text.
std::uint32_t describe(const RequestSettings& settings, std::int32_t status, const std::uint32_t*, const char*,
                       char* text, std::uint32_t size) {
    return status == TRENDSPLIT_OK
               ? write_text(text, size, "the smoother, lambda %s", NumberText(settings.lambda).text)
               : 0;
}

}  // namespace

// Binds the four steps above under the name "smoother", in the order MethodSlot lists its fields.
const MethodSlot kSmootherMethod = {"smoother", "the smoother", resolve, workspace_size, split, describe};

}  // namespace trendsplit_internal
