// trendsplit for Octave and MATLAB: one MEX source for both, on the
// library's own routines (compiled from src/ with its flags, never copied).
//
//   [trend, cycle] = trendsplit(y)
//   [trend, cycle] = trendsplit(y, lambda)
//   [trend, cycle] = trendsplit(y, lambda, 'OneSided', true, 'Log', false)
//   [trend, cycle] = trendsplit(y, 'Frequency', 12)
//   [trend, cycle] = trendsplit(y, 'CutoffPeriod', 40)
//   [trend, cycle, lower, upper, lambda] = trendsplit(y, 'gcv', 'Bands', 0.9)
//
// y is a vector (the results keep its orientation) or a matrix whose columns
// are series. Leading and trailing NaN are outside each series' span. See
// trendsplit.m for the whole description.

#include <mex.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "trendsplit_companion.h"

// mxGetDoubles (MATLAB's interleaved complex API) where it exists, mxGetPr
// elsewhere (Octave, and MATLAB built without -R2018a).
#if defined(MX_HAS_INTERLEAVED_COMPLEX) && MX_HAS_INTERLEAVED_COMPLEX
#define TRENDSPLIT_DOUBLES(array) mxGetDoubles(array)
#else
#define TRENDSPLIT_DOUBLES(array) mxGetPr(array)
#endif

namespace {

const char* const kUsage =
    "usage: [trend, cycle, lower, upper, lambda] = trendsplit (y, lambda, 'OneSided', tf, 'Log', tf, 'Gaps', 'fill', "
    "'Bands', level) or trendsplit (y, 'Lambda', lambda), trendsplit (y, 'Frequency', n), trendsplit (y, "
    "'CutoffPeriod', p); lambda a number, 'gcv' or 'reml'; names in any case or an unambiguous start of one; "
    "trendsplit ('version')";

[[noreturn]] void fail(const char* identifier, const std::string& message) {
    mexErrMsgIdAndTxt(identifier, "%s", message.c_str());
    std::abort();  // not reached: mexErrMsgIdAndTxt does not return
}

// The library's words for a status or problem.
std::string library_words(std::int32_t status, const std::string& subject, const char* where = nullptr,
                          double value = 0.0) {
    char text[1024];
    trendsplit_describe(status, subject.c_str(), where, value, text, sizeof text);
    return text;
}

// The options after the weight: name, value pairs.
struct Options {
    // The library's bits for the split's options, 0 when off.
    std::uint32_t one_sided = 0;
    std::uint32_t log = 0;
    std::uint32_t gaps = 0;
    const mxArray* lambda = nullptr;
    const mxArray* frequency = nullptr;
    const mxArray* cutoff_period = nullptr;
    const mxArray* bands = nullptr;
    // Options by other names: the settings of a method, for the library's
    // request ('Method', 'Horizon', 'Lags').
    std::vector<std::pair<std::string, const mxArray*>> settings;
};

// An on/off option of the split: a logical or a number, 1 or 0, by the
// library's rule; the library's bit for it, or 0.
std::uint32_t option_bit(const mxArray* value, const char* name, std::uint32_t option) {
    if (mxGetNumberOfElements(value) == 1 && (mxIsLogical(value) || mxIsNumeric(value)) && !mxIsComplex(value)) {
        const std::int32_t bit = trendsplit_option(option, mxGetScalar(value));
        if (bit >= 0) {
            return static_cast<std::uint32_t>(bit);
        }
    }
    fail("trendsplit:badOption", library_words(TRENDSPLIT_BAD_FLAG, name));
}

// An option's name as given, in lower case: MATLAB's names match whatever
// their case.
std::string lower_case(const char* name) {
    std::string text(name);
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

enum Option { kLambda, kOneSided, kLog, kFrequency, kCutoffPeriod, kGaps, kBands, kNoOption };
constexpr const char* kOptionNames[] = {"Lambda", "OneSided", "Log", "Frequency", "CutoffPeriod", "Gaps", "Bands"};
constexpr const char* kOptionList = "Lambda, OneSided, Log, Frequency, CutoffPeriod, Gaps or Bands";

// The option a text names: its whole name or an unambiguous start of it, in
// any case, as MATLAB's own parsers match names; kNoOption for a text that
// names none (or for no text). A start that fits several is refused.
Option option_named(const mxArray* value) {
    char name[32] = {0};
    if (!mxIsChar(value) || mxGetNumberOfElements(value) == 0 || mxGetString(value, name, sizeof name) != 0) {
        return kNoOption;
    }
    const std::string given = lower_case(name);
    std::vector<Option> fits;
    for (int k = 0; k < kNoOption; ++k) {
        const std::string option = lower_case(kOptionNames[k]);
        if (option == given) {
            return static_cast<Option>(k);
        }
        if (option.compare(0, given.size(), given) == 0) {
            fits.push_back(static_cast<Option>(k));
        }
    }
    if (fits.size() > 1) {
        std::string names;
        for (const Option option : fits) {
            names += (names.empty() ? "" : " or ") + std::string(kOptionNames[option]);
        }
        fail("trendsplit:badOption", "option '" + std::string(name) + "' is ambiguous: " + names);
    }
    return fits.empty() ? kNoOption : fits.front();
}

// Whether a name is a setting in the library's rule book, as the library
// reads names, and the rule book's names, for the words of an unknown option.
bool is_setting(const char* name) { return trendsplit_request_setting_named(name) != UINT32_MAX; }

std::string settings_list() {
    std::string names;
    for (std::uint32_t k = 0; trendsplit_request_setting(k, 0) != nullptr; ++k) {
        names += (k == 0 ? "" : ", ") + std::string(trendsplit_request_setting(k, 0));
    }
    return names;
}

Options read_options(int count, const mxArray* const* arguments) {
    Options options;
    for (int k = 0; k < count; k += 2) {
        char name[32] = {0};
        if (!mxIsChar(arguments[k]) || mxGetString(arguments[k], name, sizeof name) != 0) {
            fail("trendsplit:badOption", std::string("an option's name must be text: ") + kOptionList);
        }
        const Option option = option_named(arguments[k]);
        if (option == kNoOption && !is_setting(name)) {
            fail("trendsplit:badOption", "unknown option '" + std::string(name) + "': " + kOptionList +
                                             ", or a method's setting (" + settings_list() + ")");
        }
        if (k + 1 == count) {
            fail("trendsplit:badOption", "options come in pairs: a name, then its value; " +
                                             std::string(option == kNoOption ? name : kOptionNames[option]) +
                                             " has no value");
        }
        const mxArray* value = arguments[k + 1];
        if (option == kNoOption) {
            options.settings.emplace_back(name, value);
            continue;
        }
        switch (option) {
            case kLambda: options.lambda = value; break;
            case kOneSided: options.one_sided = option_bit(value, "OneSided", TRENDSPLIT_ONE_SIDED); break;
            case kLog: options.log = option_bit(value, "Log", TRENDSPLIT_LOG); break;
            case kFrequency: options.frequency = value; break;
            case kCutoffPeriod: options.cutoff_period = value; break;
            case kBands: options.bands = value; break;
            default: {
                char text[16] = {0};
                const std::int32_t bit = mxIsChar(value) && mxGetString(value, text, sizeof text) == 0
                                             ? trendsplit_gaps(lower_case(text).c_str())
                                             : -1;
                if (bit < 0) {
                    fail("trendsplit:badOption", library_words(TRENDSPLIT_BAD_GAPS, "Gaps"));
                }
                options.gaps = static_cast<std::uint32_t>(bit);
            }
        }
    }
    return options;
}

// What an array is, for a message: "a 1x2 double array".
std::string array_kind(const mxArray* value) {
    std::string size;
    const mwSize dimensions = mxGetNumberOfDimensions(value);
    const mwSize* extent = mxGetDimensions(value);
    for (mwSize d = 0; d < dimensions; ++d) {
        size += (d ? "x" : "") + std::to_string(extent[d]);
    }
    return "a " + size + " " + mxGetClassName(value) + " array";
}

// A criterion named in lambda's place, by the library's rule ('gcv' or
// 'reml', in any case): the criterion by which each series' data choose its
// weight; 0 for anything else.
std::int32_t criterion_of(const mxArray* lambda) {
    char text[8] = {0};
    if (lambda == nullptr || !mxIsChar(lambda) || mxGetString(lambda, text, sizeof text) != 0) {
        return 0;
    }
    return trendsplit_criterion(text);
}

// The weight from lambda, 'Frequency' or 'CutoffPeriod' (an empty lambda is
// none), by the library's one rule; or, for lambda 'gcv' or 'reml' given
// alone, 0 with *criterion the library's criterion.
double choose_weight(const mxArray* lambda, const Options& options, std::int32_t* criterion) {
    if (lambda != nullptr && options.lambda != nullptr) {
        fail("trendsplit:badWeight", "give lambda once: as the second argument or as 'Lambda', not both");
    }
    lambda = lambda != nullptr ? lambda : options.lambda;
    *criterion = criterion_of(lambda);
    if (*criterion != 0 && options.frequency == nullptr && options.cutoff_period == nullptr) {
        return 0.0;
    }
    const mxArray* const ways[3] = {lambda != nullptr && !mxIsEmpty(lambda) ? lambda : nullptr, options.frequency,
                                    options.cutoff_period};
    const char* const names[3] = {"lambda", "Frequency", "CutoffPeriod"};
    const auto real_scalar = [](const mxArray* value) {
        return mxGetNumberOfElements(value) == 1 && mxIsNumeric(value) && !mxIsComplex(value) && !mxIsSparse(value);
    };
    std::uint32_t given = 0;
    for (std::uint32_t k = 0; k < 3; ++k) {
        given |= ways[k] != nullptr ? 1u << k : 0u;
    }
    double values[3] = {0.0, 0.0, 0.0};
    for (std::uint32_t k = 0; k < 3; ++k) {
        // A criterion given with another way: the rule's words for two.
        if (given == 1u << k && !real_scalar(ways[k]) && !(k == 0 && *criterion != 0)) {
            fail("trendsplit:badWeight", library_words(TRENDSPLIT_BAD_WEIGHT, names[k]) + ", got " +
                                             array_kind(ways[k]));
        }
        values[k] = given == 1u << k && real_scalar(ways[k]) ? mxGetScalar(ways[k]) : 0.0;
    }
    double weight = 0.0;
    char message[512];
    if (trendsplit_choose_weight(given, values[0], values[1], values[2], 0.0, "lambda,Frequency,CutoffPeriod", &weight,
                                 message, sizeof message) != TRENDSPLIT_OK) {
        fail("trendsplit:badWeight", message);
    }
    return weight;
}

// y as doubles, columns as series: a copy for single, integer and logical
// input, which are converted as the other front ends convert them.
std::vector<double> series_of(const mxArray* y) {
    if (mxIsComplex(y) || mxIsSparse(y) || !(mxIsNumeric(y) || mxIsLogical(y)) ||
        mxGetNumberOfDimensions(y) != 2) {
        fail("trendsplit:badInput", "y must be a real, full vector or matrix of numbers (not complex, sparse, text, "
                                    "a cell, a structure or an array of more than two dimensions), got " +
                                        array_kind(y));
    }
    const std::size_t count = mxGetNumberOfElements(y);
    std::vector<double> values(count);
    if (mxIsDouble(y)) {
        std::memcpy(values.data(), TRENDSPLIT_DOUBLES(y), count * sizeof(double));
        return values;
    }
    // Any other real class, element by element through its own type.
    mxArray* converted = nullptr;
    mxArray* input = const_cast<mxArray*>(y);
    if (mexCallMATLAB(1, &converted, 1, &input, "double") != 0 || converted == nullptr) {
        fail("trendsplit:badInput", "y cannot be converted to double");
    }
    std::memcpy(values.data(), TRENDSPLIT_DOUBLES(converted), count * sizeof(double));
    mxDestroyArray(converted);
    return values;
}

// The words and identifier of a refusal of the library's for column
// `column` (0-based) at `row` (for TRENDSPLIT_TOO_SHORT, the count of values).
[[noreturn]] void refuse(std::int32_t status, std::uint32_t column, std::uint32_t row,
                         const std::vector<double>& values, std::size_t rows, std::size_t series, double lambda) {
    const std::string which = series > 1 ? "column " + std::to_string(column + 1) : std::string("y");
    const std::string where = "position " + std::to_string(row + 1);
    switch (status) {
        case TRENDSPLIT_NOT_FINITE:
        case TRENDSPLIT_NOT_POSITIVE: {
            const double value = values[column * rows + row];
            // A missing value: the words name the option that fills it.
            const std::string fill = status == TRENDSPLIT_NOT_FINITE && std::isnan(value)
                                         ? "; " + library_words(TRENDSPLIT_FILL_HINT, "'Gaps', 'fill'")
                                         : std::string();
            fail(status == TRENDSPLIT_NOT_FINITE ? "trendsplit:notFinite" : "trendsplit:notPositive",
                 library_words(status, which, where.c_str(), value) + fill);
        }
        case TRENDSPLIT_UNDETERMINED:
        case TRENDSPLIT_GAPS_ONE_SIDED: fail("trendsplit:gaps", library_words(status, which, where.c_str()));
        case TRENDSPLIT_TOO_SHORT:
            fail("trendsplit:tooShort",
                 library_words(status, which, nullptr, row) +
                     (series > 1 && rows < TRENDSPLIT_MIN_COUNT ? " (each column of y is a series)" : ""));
        case TRENDSPLIT_NO_MEMORY: fail("trendsplit:noMemory", library_words(status, which));
        default: fail("trendsplit:singular", library_words(status, which, nullptr, lambda));
    }
}

// The warning for a weight the data choose at the search's limit: a result,
// said in the library's words.
void warn_at_limit(std::uint32_t column, std::size_t series, double lambda) {
    const std::string which = series > 1 ? "column " + std::to_string(column + 1) : std::string("y");
    mexWarnMsgIdAndTxt("trendsplit:searchLimit", "%s",
                       library_words(TRENDSPLIT_AT_SEARCH_LIMIT, which, nullptr, lambda).c_str());
}

// Column c's span: its first to past its last value.
std::pair<std::size_t, std::size_t> span_of(const double* column, std::size_t rows) {
    std::size_t first = 0, end = rows;
    while (first < end && std::isnan(column[first])) {
        ++first;
    }
    while (end > first && std::isnan(column[end - 1])) {
        --end;
    }
    return {first, end};
}

// Each column under the weight its own data choose by `criterion`, through
// the library's request: its trend and cycle (cycle may be NULL) and its
// weight into lambdas, a weight at the search's limit said.
void split_by_data(const std::vector<double>& values, std::size_t rows, std::size_t series, std::int32_t criterion,
                   std::uint32_t flags, double* trend, double* cycle, std::vector<double>& lambdas) {
    trendsplit_request* request = trendsplit_request_create();
    if (request == nullptr) {
        fail("trendsplit:noMemory", library_words(TRENDSPLIT_NO_MEMORY, "y", nullptr, 0.0));
    }
    trendsplit_request_set_text(request, "lambda", criterion == TRENDSPLIT_GCV ? "gcv" : "reml");
    trendsplit_request_set(request, "one_sided", (flags & TRENDSPLIT_ONE_SIDED) != 0 ? 1.0 : 0.0);
    trendsplit_request_set(request, "log", (flags & TRENDSPLIT_LOG) != 0 ? 1.0 : 0.0);
    trendsplit_request_set_text(request, "gaps", (flags & TRENDSPLIT_GAPS) != 0 ? "fill" : "refuse");
    const std::uint32_t per_series = trendsplit_request_facts(request);
    std::vector<double> facts(per_series * series);
    std::vector<std::uint32_t> first(series), end(series);
    std::uint32_t failed[TRENDSPLIT_FAILURE_WORDS] = {0, 0, 0, 0};
    const std::int32_t status = trendsplit_request_split(
        request, values.data(), static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(series), 0, trend, cycle,
        nullptr, facts.data(), first.data(), end.data(), nullptr, 0, failed);
    trendsplit_request_free(request);
    if (status != TRENDSPLIT_OK) {
        refuse(status, failed[0], failed[1], values, rows, series, 0.0);
    }
    for (std::size_t c = 0; c < series; ++c) {
        lambdas[c] = facts[c * per_series];  // "lambda", then "at_limit"
        if (facts[c * per_series + 1] == 1.0) {
            warn_at_limit(static_cast<std::uint32_t>(c), series, lambdas[c]);
        }
    }
}

// The bands at `level` of each column's trend under its weight, into lower
// and upper (NaN outside each span).
void bands(const std::vector<double>& values, std::size_t rows, std::size_t series, const std::vector<double>& lambdas,
           std::uint32_t flags, double level, double* lower, double* upper) {
    for (std::size_t k = 0; k < rows * series; ++k) {
        lower[k] = upper[k] = std::nan("");
    }
    for (std::size_t c = 0; c < series; ++c) {
        const auto [first, end] = span_of(values.data() + c * rows, rows);
        std::uint32_t failed = 0;
        const std::size_t at = c * rows + first;
        const std::int32_t status =
            trendsplit_bands(values.data() + at, nullptr, static_cast<std::uint32_t>(end - first), lambdas[c],
                             flags & ~std::uint32_t{TRENDSPLIT_LOG}, level, lower + at, upper + at, nullptr, 0, &failed);
        if (status == TRENDSPLIT_BAD_LEVEL) {
            fail("trendsplit:badOption", library_words(status, "Bands", nullptr, level));
        }
        if (status != TRENDSPLIT_OK) {
            refuse(status, static_cast<std::uint32_t>(c),
                   status == TRENDSPLIT_TOO_SHORT ? failed : static_cast<std::uint32_t>(first + failed), values, rows,
                   series, lambdas[c]);
        }
    }
}

}  // namespace

// A method's setting as Octave gives it: text as text, a real scalar
// (logical included) as a number, anything else as what it is, for the
// library to refuse in its words.
std::int32_t set_setting(trendsplit_request* request, const std::string& name, const mxArray* value) {
    if (mxIsChar(value)) {
        char text[64] = {0};
        mxGetString(value, text, sizeof text);
        return trendsplit_request_set_text(request, name.c_str(), text);
    }
    if ((mxIsNumeric(value) || mxIsLogical(value)) && !mxIsComplex(value) && mxGetNumberOfElements(value) == 1) {
        return trendsplit_request_set(request, name.c_str(), mxGetScalar(value));
    }
    if (mxIsDouble(value) && !mxIsComplex(value) && mxGetNumberOfElements(value) > 1 &&
        mxGetNumberOfElements(value) <= 8) {
        // Several numbers (the band's periods) as the library reads them: "6,32".
        std::string text;
        char number[32];
        for (std::size_t k = 0; k < mxGetNumberOfElements(value); ++k) {
            std::snprintf(number, sizeof number, "%s%.17g", k == 0 ? "" : ",", mxGetPr(value)[k]);
            text += number;
        }
        return trendsplit_request_set_text(request, name.c_str(), text.c_str());
    }
    return trendsplit_request_set_text(request, name.c_str(), array_kind(value).c_str());
}

std::string request_words(const trendsplit_request* request, std::int32_t status, const std::uint32_t* failed,
                          const char* subject) {
    char text[1024];
    trendsplit_request_describe(request, status, failed, subject, nullptr, 0.0, text, sizeof text);
    return text;
}

// Whether the settings name the plain smoother: the method alone, if any,
// and it the smoother. Checks them first (the library's words).
bool names_plain_smoother(const Options& options) {
    trendsplit_request* request = trendsplit_request_create();
    if (request == nullptr) {
        fail("trendsplit:noMemory", "not enough memory for a request");
    }
    std::int32_t status = TRENDSPLIT_OK;
    bool method_alone = true;
    for (const auto& [name, value] : options.settings) {
        status = status == TRENDSPLIT_OK ? set_setting(request, name, value) : status;
        method_alone = method_alone && lower_case(name.c_str()) == "method";
    }
    std::uint32_t failed[TRENDSPLIT_FAILURE_WORDS] = {0, 0, 0, 0};
    if (status == TRENDSPLIT_OK) {
        status = trendsplit_request_split(request, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, 0, failed);
    }
    const std::string refusal = status == TRENDSPLIT_OK ? "" : request_words(request, status, failed, nullptr);
    const bool plain = method_alone && std::string(trendsplit_request_method(request)) == "smoother";
    trendsplit_request_free(request);
    if (!refusal.empty()) {
        fail("trendsplit:badOption", refusal);
    }
    return plain;
}

// The split by the request the settings make: another method, or the
// smoother with settings of its own ('Boost'), under `weight` (NaN: by a
// criterion, which the library refuses with them). The request is freed
// before any error.
void split_by_request(const Options& options, const mxArray* lambda, double weight, const mxArray* y, int nlhs,
                      mxArray* plhs[]) {
    trendsplit_request* request = trendsplit_request_create();
    if (request == nullptr) {
        fail("trendsplit:noMemory", "not enough memory for a request");
    }
    std::string refusal;
    const auto set = [&](const std::string& name, const mxArray* value) {
        const std::int32_t status = refusal.empty() ? set_setting(request, name, value) : TRENDSPLIT_OK;
        if (status != TRENDSPLIT_OK) {
            refusal = request_words(request, status, nullptr, nullptr);
        }
    };
    for (const auto& [name, value] : options.settings) {
        set(name, value);
    }
    std::uint32_t failed[TRENDSPLIT_FAILURE_WORDS] = {0, 0, 0, 0};
    if (refusal.empty()) {
        const std::int32_t status =
            trendsplit_request_split(request, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, 0, failed);
        refusal = status == TRENDSPLIT_OK ? "" : request_words(request, status, failed, nullptr);
    }
    const bool smoother = std::string(trendsplit_request_method(request)) == "smoother";
    if (smoother && refusal.empty()) {
        const std::int32_t status = std::isnan(weight) ? trendsplit_request_set_text(request, "lambda", "gcv")
                                                       : trendsplit_request_set(request, "lambda", weight);
        refusal = status == TRENDSPLIT_OK ? "" : request_words(request, status, nullptr, nullptr);
    }
    // Under another method the smoother's own options, for the library to
    // refuse in its words.
    const std::pair<const char*, const mxArray*> smoother_options[] = {
        {"lambda", smoother ? nullptr : lambda != nullptr ? lambda : options.lambda},
        {"per_year", smoother ? nullptr : options.frequency},
        {"cutoff_period", smoother ? nullptr : options.cutoff_period}, {"bands", options.bands}};
    for (const auto& [name, value] : smoother_options) {
        if (value != nullptr && !(mxIsNumeric(value) && mxGetNumberOfElements(value) == 0)) {
            set(name, value);
        }
    }
    // The flags and the gaps option, as the smoother's path read them.
    const std::int32_t flags[] = {trendsplit_request_set(request, "one_sided", options.one_sided != 0 ? 1.0 : 0.0),
                                  trendsplit_request_set(request, "log", options.log != 0 ? 1.0 : 0.0),
                                  trendsplit_request_set_text(request, "gaps", options.gaps != 0 ? "fill" : "refuse")};
    for (const std::int32_t status : flags) {
        if (refusal.empty() && status != TRENDSPLIT_OK) {
            refusal = request_words(request, status, nullptr, nullptr);
        }
    }
    if (refusal.empty()) {
        const std::int32_t status =
            trendsplit_request_split(request, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, 0, failed);
        refusal = status == TRENDSPLIT_OK ? "" : request_words(request, status, failed, nullptr);
    }
    // The band-pass filters' third part, the irregular, is a third output.
    const std::uint32_t parts = trendsplit_request_parts(request);
    if (refusal.empty() && nlhs > static_cast<int>(parts)) {
        refusal = parts == 3 ? "the bands and weights are the smoother's: the band-pass filters give the trend, the "
                               "cycle and the irregular"
                             : "the bands and weights are the smoother's: by another method trendsplit gives the "
                               "trend and the cycle";
    }
    if (!refusal.empty()) {
        trendsplit_request_free(request);
        fail("trendsplit:badOption", refusal);
    }
    const std::size_t rows_in = mxGetM(y), columns_in = mxGetN(y);
    const bool row = rows_in == 1 && columns_in > 1;
    const std::size_t rows = row ? columns_in : rows_in, series = row ? 1 : columns_in;
    const std::vector<double> values = series_of(y);
    mxArray* trend = mxCreateDoubleMatrix(rows_in, columns_in, mxREAL);
    mxArray* cycle = mxCreateDoubleMatrix(rows_in, columns_in, mxREAL);
    mxArray* irregular = nlhs >= 3 ? mxCreateDoubleMatrix(rows_in, columns_in, mxREAL) : nullptr;
    std::vector<std::uint32_t> first(series), end(series);
    const std::int32_t status = trendsplit_request_split(
        request, values.data(), static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(series), 0,
        TRENDSPLIT_DOUBLES(trend), TRENDSPLIT_DOUBLES(cycle), irregular != nullptr ? TRENDSPLIT_DOUBLES(irregular) : nullptr,
        nullptr, first.data(), end.data(), nullptr, 0, failed);
    const std::string subject = series == 1 ? "y" : "column " + std::to_string(failed[0] + 1);
    const std::string words = request_words(request, status, failed, subject.c_str());
    trendsplit_request_free(request);
    if (status != TRENDSPLIT_OK) {
        mxDestroyArray(trend);
        mxDestroyArray(cycle);
        if (irregular != nullptr) {
            mxDestroyArray(irregular);
        }
        if (status == TRENDSPLIT_TOO_FEW_ROWS || status == TRENDSPLIT_COLLINEAR || status == TRENDSPLIT_CONFLICT) {
            fail(status == TRENDSPLIT_COLLINEAR  ? "trendsplit:collinear"
                 : status == TRENDSPLIT_CONFLICT ? "trendsplit:badOption"
                                                 : "trendsplit:tooFewRows",
                 words);
        }
        refuse(status, failed[0], failed[1], values, rows, series, 0.0);
    }
    plhs[0] = trend;
    if (nlhs >= 2) {
        plhs[1] = cycle;
    } else {
        mxDestroyArray(cycle);
    }
    if (irregular != nullptr) {
        plhs[2] = irregular;
    }
}

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs == 1 && mxIsChar(prhs[0])) {
        char word[16] = {0};
        if (mxGetString(prhs[0], word, sizeof word) == 0 && std::string(word) == "version") {
            plhs[0] = mxCreateString(trendsplit_version());
            return;
        }
    }
    if (nrhs < 1) {
        fail("trendsplit:badInput", kUsage);
    }
    if (nlhs > 5) {
        fail("trendsplit:badInput",
             "trendsplit gives five results at most: the trend, the cycle, the band's lower and upper edges and "
             "the weights");
    }
    // lambda may be left out before the options, as MATLAB's functions
    // allow: a text in its place is an option when it names one.
    char second[32] = {0};
    const bool names_setting = nrhs >= 2 && mxIsChar(prhs[1]) && mxGetString(prhs[1], second, sizeof second) == 0 &&
                               is_setting(second);
    const bool lambda_given = nrhs >= 2 && option_named(prhs[1]) == kNoOption && !names_setting;
    const int first_option = lambda_given ? 2 : 1;
    const Options options = read_options(nrhs - first_option > 0 ? nrhs - first_option : 0, prhs + first_option);
    if (!options.settings.empty() && !names_plain_smoother(options)) {
        // The smoother's weight by its rule (NaN for a criterion), for the
        // smoother with settings of its own; another method ignores it.
        std::int32_t by_criterion = 0;
        const double weight = choose_weight(lambda_given ? prhs[1] : nullptr, options, &by_criterion);
        split_by_request(options, lambda_given ? prhs[1] : nullptr, by_criterion != 0 ? NAN : weight, prhs[0], nlhs,
                         plhs);
        return;
    }
    std::int32_t criterion = 0;
    const double lambda = choose_weight(lambda_given ? prhs[1] : nullptr, options, &criterion);
    const mxArray* y = prhs[0];
    const std::size_t rows_in = mxGetM(y), columns_in = mxGetN(y);
    // A row vector is one series, like a column.
    const bool row = rows_in == 1 && columns_in > 1;
    const std::size_t rows = row ? columns_in : rows_in, series = row ? 1 : columns_in;
    if (rows > UINT32_MAX || series > UINT32_MAX) {
        fail("trendsplit:tooLong", "y has more than 4294967295 observations or series");
    }
    double level = 0.9;
    if (options.bands != nullptr && (mxGetNumberOfElements(options.bands) != 1 || !mxIsNumeric(options.bands) ||
                                     mxIsComplex(options.bands))) {
        fail("trendsplit:badOption", library_words(TRENDSPLIT_BAD_WEIGHT, "Bands"));
    }
    if (options.bands != nullptr) {
        level = mxGetScalar(options.bands);
        // Checked whatever the outputs asked for: a level out of range is an
        // error even where no band is computed.
        if (!(level > 0.0 && level <= TRENDSPLIT_MAX_LEVEL)) {
            fail("trendsplit:badOption", library_words(TRENDSPLIT_BAD_LEVEL, "Bands", nullptr, level));
        }
    }
    if (nlhs >= 3 && options.log != 0) {
        fail("trendsplit:badOption", "the bands are those of the trend of the values themselves; not with 'Log'");
    }
    const std::vector<double> values = series_of(y);
    if (values.empty()) {
        fail("trendsplit:tooShort", library_words(TRENDSPLIT_TOO_SHORT, "y", nullptr, 0.0));
    }
    const std::uint32_t flags = options.one_sided | options.log | options.gaps;
    // Each column's own weight by the criterion, or the one weight for all.
    std::vector<double> lambdas(series, lambda);
    std::vector<std::uint32_t> first(series), end(series);
    mxArray* trend = mxCreateDoubleMatrix(rows_in, columns_in, mxREAL);
    mxArray* cycle = nlhs >= 2 ? mxCreateDoubleMatrix(rows_in, columns_in, mxREAL) : nullptr;
    if (criterion != 0) {
        split_by_data(values, rows, series, criterion, flags, TRENDSPLIT_DOUBLES(trend),
                      cycle != nullptr ? TRENDSPLIT_DOUBLES(cycle) : nullptr, lambdas);
    } else {
        std::uint32_t failed[2] = {0, 0};
        const std::int32_t status = trendsplit_split(
            values.data(), static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(series), lambda, flags,
            TRENDSPLIT_DOUBLES(trend), cycle != nullptr ? TRENDSPLIT_DOUBLES(cycle) : nullptr, first.data(),
            end.data(), failed, nullptr, 0);
        if (status != TRENDSPLIT_OK) {
            mxDestroyArray(trend);
            if (cycle != nullptr) {
                mxDestroyArray(cycle);
            }
            refuse(status, failed[0], failed[1], values, rows, series, lambda);
        }
    }
    if (nlhs >= 3) {
        // plhs holds nlhs results: the upper edge is kept only when asked for.
        mxArray* lower = mxCreateDoubleMatrix(rows_in, columns_in, mxREAL);
        mxArray* upper = mxCreateDoubleMatrix(rows_in, columns_in, mxREAL);
        bands(values, rows, series, lambdas, flags, level, TRENDSPLIT_DOUBLES(lower), TRENDSPLIT_DOUBLES(upper));
        plhs[2] = lower;
        if (nlhs >= 4) {
            plhs[3] = upper;
        } else {
            mxDestroyArray(upper);
        }
    }
    if (nlhs >= 5) {
        plhs[4] = mxCreateDoubleMatrix(1, series, mxREAL);
        std::memcpy(TRENDSPLIT_DOUBLES(plhs[4]), lambdas.data(), series * sizeof(double));
    }
    plhs[0] = trend;
    if (cycle != nullptr) {
        plhs[1] = cycle;
    }
}
