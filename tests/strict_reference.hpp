// A deliberately plain evaluation of the filter, written from the
// mathematics in the order the library promises: copy, assemble the bands,
// eliminate forward, substitute backward, form the cycle. Every operation is
// a binary64 operation in the grouping shown, so the library must agree with
// it bit for bit (NaN payloads aside).
#ifndef TRENDSPLIT_TESTS_STRICT_REFERENCE_HPP
#define TRENDSPLIT_TESTS_STRICT_REFERENCE_HPP

#include <cstdint>
#include <vector>

namespace strict {

struct Result {
    std::int32_t status;
    std::vector<double> output;
};

// What trendsplit leaves in an output array that held `output_before`, for
// the series, weight and flag given. `in_place` says whether the output array
// is the series itself (then `output_before` is ignored). Never fails to
// allocate.
Result evaluate(const std::vector<double>& series, double lambda, std::int32_t want_trend,
                const std::vector<double>& output_before, bool in_place);

// Equal to the bit, except that every NaN equals every NaN.
bool same_result(double a, double b);
bool same_result(const std::vector<double>& a, const std::vector<double>& b);

}  // namespace strict

#endif
