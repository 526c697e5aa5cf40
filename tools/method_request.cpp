#include "method_request.hpp"

#include "input_error.hpp"

namespace {

// A setting as the command line gives it: a number where the text is one,
// otherwise the text, for the library to take or refuse.
std::int32_t set(trendsplit_request* request, const char* name, const std::string& given) {
    const std::optional<double> number = option_number(given);
    return number ? trendsplit_request_set(request, name, *number)
                  : trendsplit_request_set_text(request, name, given.c_str());
}

void check(trendsplit_request* request, std::int32_t status) {
    if (status != TRENDSPLIT_OK) {
        throw InputError(request_words(request, status, nullptr, "", "", 0.0));
    }
}

// The settings against the method: a split of no series.
void check_settings(trendsplit_request* request) {
    std::uint32_t failed[TRENDSPLIT_FAILURE_WORDS];
    const std::int32_t status = trendsplit_request_split(request, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr, 0, failed);
    if (status != TRENDSPLIT_OK) {
        throw InputError(request_words(request, status, failed, "", "", 0.0));
    }
}

}  // namespace

std::string request_words(const trendsplit_request* request, std::int32_t status, const std::uint32_t* failed,
                          const std::string& subject, const std::string& where, double value) {
    char text[1024];
    trendsplit_request_describe(request, status, failed, subject.empty() ? nullptr : subject.c_str(),
                                where.empty() ? nullptr : where.c_str(), value, text, sizeof text);
    return text;
}

std::unique_ptr<MethodRequest> method_request(const Options& options, double per_year, const WeightChoice& weight) {
    RequestPointer sides[2] = {RequestPointer(trendsplit_request_create()),
                               RequestPointer(trendsplit_request_create())};
    if (!sides[0] || !sides[1]) {
        throw std::bad_alloc();
    }
    for (const RequestPointer& request : sides) {
        if (options.method) {
            check(request.get(), trendsplit_request_set_text(request.get(), "method", options.method->c_str()));
        }
        for (const auto& [name, given] : options.method_settings) {
            if (given) {
                check(request.get(), set(request.get(), name.c_str(), *given));
            }
        }
    }
    check_settings(sides[0].get());
    const std::string method = trendsplit_request_method(sides[0].get());
    bool own_settings = false;
    for (const auto& [name, given] : options.method_settings) {
        own_settings |= given.has_value();
    }
    if (method == "smoother" && !own_settings) {
        return nullptr;  // the plain smoother: the tool's own path
    }
    // The smoother's weight as the tool chose it; under another method the
    // smoother's own options, for the library to refuse in its words.
    const bool smoother = method == "smoother";
    const std::pair<const char*, const std::optional<std::string>*> smoother_options[] = {
        {"lambda", smoother ? nullptr : &options.lambda_text}, {"cutoff_period", &options.cutoff_text},
        {"bands", &options.bands_text}};
    for (int side = 0; side < 2; ++side) {
        trendsplit_request* const request = sides[side].get();
        check(request, trendsplit_request_set(request, "per_year", per_year));
        if (smoother) {
            check(request, weight.criterion != 0
                               ? trendsplit_request_set_text(request, "lambda", weight.criterion_name)
                               : trendsplit_request_set(request, "lambda", weight.lambda));
        } else if (options.frequency_text) {
            check(request, set(request, "per_year", *options.frequency_text));
        }
        for (const auto& [name, given] : smoother_options) {
            if (given != nullptr && *given && !(smoother && std::string(name) == "cutoff_period")) {
                check(request, set(request, name, **given));
            }
        }
        check(request, trendsplit_request_set(request, "log", options.log.value ? 1.0 : 0.0));
        check(request, trendsplit_request_set(request, "one_sided", side));
        check(request, trendsplit_request_set_text(request, "gaps", options.gaps.c_str()));
    }
    check_settings(sides[options.one_sided.value ? 1 : 0].get());
    return std::unique_ptr<MethodRequest>(new MethodRequest{std::move(sides[0]), std::move(sides[1]), method});
}
