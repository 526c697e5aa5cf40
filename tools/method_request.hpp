// A method other than the smoother, as the command line names it: the
// library's request, made from --method, the method's own options and the
// flags, with the dates' observations per year. The library checks every
// setting and words every refusal.
#ifndef TRENDSPLIT_TOOLS_METHOD_REQUEST_HPP
#define TRENDSPLIT_TOOLS_METHOD_REQUEST_HPP

#include <cstdint>
#include <memory>
#include <string>

#include "options.hpp"
#include "trendsplit_companion.h"

struct RequestDeleter {
    void operator()(trendsplit_request* request) const { trendsplit_request_free(request); }
};
using RequestPointer = std::unique_ptr<trendsplit_request, RequestDeleter>;

// The request of each side: two-sided, and one-sided (each date's trend
// from the data up to it).
struct MethodRequest {
    RequestPointer two_sided;
    RequestPointer one_sided;
    std::string method;  // the rule book's name of the method
};

// The request the command line makes, or none when it names the plain
// smoother (whose own path splits; the settings are checked against it).
// The smoother with settings of its own (--boost) takes `weight`, the
// weight the tool chose. Throws InputError in the library's words for a
// setting it refuses.
std::unique_ptr<MethodRequest> method_request(const Options& options, double per_year, const WeightChoice& weight);

// The library's words for a status of a request's split, about `subject`.
std::string request_words(const trendsplit_request* request, std::int32_t status, const std::uint32_t* failed,
                          const std::string& subject, const std::string& where, double value);

#endif
