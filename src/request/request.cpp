// One request: the rule book of every setting a request takes, the checks
// as each is given, and the split through the method the request names.
// A method enters by its slot (method_slot.hpp), a line in kMethods and
// its settings' lines in kRules.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "split/columns.hpp"
#include "decimal_text.hpp"
#include "request/method_slot.hpp"
#include "rules/text.hpp"
#include "trendsplit_companion.h"

using trendsplit_internal::MethodSlot;
using trendsplit_internal::NumberText;
using trendsplit_internal::RequestSettings;
using trendsplit_internal::TableView;
using trendsplit_internal::write_text;

namespace {

// The index into this array is trendsplit_request::method. A freshly created request has method 0,
// so the smoother is the default.
const MethodSlot* const kMethods[] = {&trendsplit_internal::kSmootherMethod, &trendsplit_internal::kRegressionMethod,
                                      &trendsplit_internal::kBandPassMethod};
constexpr std::uint32_t kMethodCount = sizeof kMethods / sizeof kMethods[0];

// Each value indexes kRules, trendsplit_request::values and ::given. kSettings is both the count
// and the result for a name that matches no setting.
enum Setting : std::uint32_t {
    kMethod, kLambda, kPerYear, kLog, kOneSided, kGaps, kHorizon, kLags, kBoost, kBoostLevel, kMaxIterations,
    kPeriods, kVariant, kLeads, kSettings
};

struct Rule {
    const char* name;
    const char* kind;    // "number", "whole", "flag", "text", "weight" (number, or text), "passes" (whole, or
                         // text), "level" or "periods" (text)
    const char* method;  // nullptr: every method's
    // lowest and highest bound the numeric setter's range check; the purely text kinds leave them
    // at 0 because trendsplit_request_set refuses those kinds before the range check.
    double lowest;
    double highest;
    const char* range;   // the accepted values in words; nullptr: from lowest to highest
    const char* help;
};

// The rule book, in Setting's order.
const Rule kRules[kSettings] = {
    {"method", "text", nullptr, 0, 0, "\"smoother\", \"regression\" or \"band-pass\"",
     "the method: \"smoother\", \"regression\" or \"band-pass\""},
    {"lambda", "weight", "smoother", 0, TRENDSPLIT_MAX_WEIGHT, nullptr,
     "the smoother's weight, or \"gcv\" or \"reml\": each series' own, that its data choose"},
    {"per_year", "whole", nullptr, 0, TRENDSPLIT_MAX_FREQUENCY, nullptr, "the dates' observations per year (0: unknown)"},
    {"log", "flag", nullptr, 0, 1, "true or false (or 1 or 0)", "split the logarithm"},
    {"one_sided", "flag", nullptr, 0, 1, "true or false (or 1 or 0)", "each date's trend from the data up to it"},
    {"gaps", "text", nullptr, 0, 0, "\"refuse\" or \"fill\"", "a NaN between values: refuse, or fill as a missing date"},
    {"horizon", "whole", "regression", 1, TRENDSPLIT_MAX_HORIZON, nullptr, "the regression's horizon h, in dates"},
    {"lags", "whole", "regression", 0, TRENDSPLIT_MAX_LAGS, nullptr,
     "the regression's lags p (0: the h-period change, no regression)"},
    {"boost", "passes", "smoother", 1, TRENDSPLIT_MAX_PASSES, nullptr,
     "the smoother iterated on its own cycle: m passes, or \"bic\" or \"adf\" to stop by a rule"},
    {"boost_level", "level", "smoother", 0.01, 0.1, "0.01, 0.05 or 0.1", "the unit-root test's level, with boost \"adf\""},
    {"max_iterations", "whole", "smoother", 1, TRENDSPLIT_MAX_PASSES, nullptr,
     "the most passes boost \"bic\" or \"adf\" tries (default 100)"},
    {"periods", "periods", "band-pass", 2, HUGE_VAL, "two finite periods low,high with 2 <= low < high",
     "the band's shortest and longest periods, in observations (default 1.5 and 8 years: 6,32 quarterly)"},
    {"variant", "text", "band-pass", 0, 0, "\"full-sample\", \"fixed\", \"fixed-random-walk\" or \"stationary\"",
     "full-sample (the default), fixed, fixed-random-walk or stationary"},
    {"leads", "whole", "band-pass", 1, TRENDSPLIT_MAX_LEADS, nullptr,
     "K, the fixed filters' leads and lags (default 3 years: 12 quarterly)"},
};

// Folds upper case to lower case and '-' to '_', so "Band-Pass" and "band_pass" both fold to
// "band_pass".
char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c == '-' ? '_' : c; }

// Whether a name as a user writes it is the rule's: any case, '-' as '_'.
bool same_name(const char* given, const char* name) {
    // The loop walks the rule's name. A shorter given name meets its '\0' against a letter and
    // fails there, so nothing past its end is read. A longer one fails the final test.
    std::size_t k = 0;
    for (; name[k] != '\0'; ++k) {
        if (folded(given[k]) != folded(name[k])) {
            return false;
        }
    }
    return given[k] == '\0';
}

// Linear search in Setting order; returns kSettings when no rule's name matches.
std::uint32_t setting_named(const char* name) {
    std::uint32_t s = 0;
    while (s < kSettings && !same_name(name, kRules[s].name)) {
        ++s;
    }
    return s;
}

}  // namespace

std::uint32_t trendsplit_internal::setting_index(const char* name) noexcept { return setting_named(name); }

namespace {

// Two periods as text, "low,high" (spaces allowed around each), within the
// band's rule: 2 <= low < high, both finite.
bool periods_of(const char* text, double* low, double* high) {
    // Example: " 6 , 32 " skips the spaces, reads 6, requires the comma, then reads 32 and ends at
    // '\0', giving low 6 and high 32. "6 32" fails because the character after the first number's
    // spaces is not a comma.
    const char* at = text;
    double values[2] = {0.0, 0.0};
    for (int k = 0; k < 2; ++k) {
        while (*at == ' ') {
            ++at;
        }
        const char* stop = at;
        while (*stop != '\0' && *stop != ',' && *stop != ' ') {
            ++stop;
        }
        const auto [end, error] = trendsplit_internal::read_number(at, stop, values[k]);
        // Refuses an empty field (",32"), a token that read_number does not consume in full
        // ("6x"), and any read error.
        if (stop == at || end != stop || error != std::errc()) {
            return false;
        }
        at = stop;
        while (*at == ' ') {
            ++at;
        }
        // The comma is required only after the first number. at++ steps past it, so the second
        // pass starts right after the comma.
        if (k == 0 && *at++ != ',') {
            return false;
        }
    }
    // Trailing text is refused, and NaN fails every comparison. Low needs no finiteness test of
    // its own, since low >= 2 and low < high with high finite.
    if (*at != '\0' || !(values[0] >= 2.0 && values[1] > values[0] && std::isfinite(values[1]))) {
        return false;
    }
    *low = values[0];
    *high = values[1];
    // *low and *high are written only once the text has passed every check, so refused text leaves
    // the earlier periods in place.
    return true;
}

// The band-pass filter's variant by name, in any case; -1 for none.
double variant_of(const char* text) {
    // Returns the first variant number whose name matches, as a double so it can be stored in
    // values[kVariant].
    for (std::uint32_t v = 0; v < 4; ++v) {
        if (same_name(text, trendsplit_internal::band_pass_variant_name(v))) {
            return v;
        }
    }
    return -1.0;
}

}  // namespace

// The method is kept as an index into kMethods, apart from values. values[s] is meaningful only
// while given[s] is true.
struct trendsplit_request {
    std::uint32_t method;
    double values[kSettings];
    bool given[kSettings];
    double period_high;  // the second of the periods, whose first is values[kPeriods]
    // The last setting refused, for trendsplit_request_describe().
    char refused_name[40];
    std::uint32_t refused_setting;  // kSettings when the name is unknown
    double refused_value;
    char refused_text[40];
    bool refused_as_text;
};

namespace {

// Records the last refusal for trendsplit_request_describe; names and texts longer than 39
// characters are cut short by snprintf. The setting index decides the status: kSettings means
// unknown, any other index a bad value.
std::int32_t refuse(trendsplit_request* request, const char* name, std::uint32_t setting, double value,
                    const char* text) {
    // A known setting by the rule book's name, however the user spelled it.
    std::snprintf(request->refused_name, sizeof request->refused_name, "%s",
                  setting < kSettings ? kRules[setting].name : name);
    request->refused_setting = setting;
    request->refused_value = value;
    request->refused_as_text = text != nullptr;
    // refused_as_text tells trendsplit_request_describe whether to quote the text or print
    // refused_value.
    std::snprintf(request->refused_text, sizeof request->refused_text, "%s", text != nullptr ? text : "");
    return setting == kSettings ? TRENDSPLIT_UNKNOWN_SETTING : TRENDSPLIT_BAD_SETTING;
}

// The settings as numbers, with the defaults every method shares.
RequestSettings settings_of(const trendsplit_request& request) {
    const auto given = [&](Setting s, double otherwise) { return request.given[s] ? request.values[s] : otherwise; };
    RequestSettings settings{};
    // Settings shared by every method take their defaults here. per_year 0 stands for unknown.
    settings.per_year = static_cast<std::uint32_t>(given(kPerYear, 0.0));
    settings.lambda = given(kLambda, std::numeric_limits<double>::quiet_NaN());
    // A flag sets its option bit only when stored as exactly 1.0; gaps is stored as 1.0 for fill
    // by trendsplit_request_set_text.
    const auto bit = [&](Setting s, std::uint32_t option) { return given(s, 0.0) == 1.0 ? option : 0u; };
    settings.options = bit(kOneSided, TRENDSPLIT_ONE_SIDED) | bit(kLog, TRENDSPLIT_LOG) | bit(kGaps, TRENDSPLIT_GAPS);
    settings.horizon = given(kHorizon, std::numeric_limits<double>::quiet_NaN());
    settings.lags = given(kLags, std::numeric_limits<double>::quiet_NaN());
    settings.boost = given(kBoost, std::numeric_limits<double>::quiet_NaN());
    // boost_level and max_iterations get defaults whatever the method, so the method's resolve
    // always receives numbers for them.
    settings.boost_level = given(kBoostLevel, 0.05);
    settings.max_iterations = given(kMaxIterations, 100.0);
    settings.period_low = given(kPeriods, std::numeric_limits<double>::quiet_NaN());
    // The second period has its own field, so it counts as given only together with
    // values[kPeriods].
    settings.period_high = request.given[kPeriods] ? request.period_high : std::numeric_limits<double>::quiet_NaN();
    settings.variant = given(kVariant, std::numeric_limits<double>::quiet_NaN());
    settings.leads = given(kLeads, std::numeric_limits<double>::quiet_NaN());
    // resolve runs last, so the method sees the shared defaults and fills only the NaN settings it
    // owns.
    kMethods[request.method]->resolve(settings);
    return settings;
}

// The first setting given that belongs to another method, or kSettings.
std::uint32_t other_methods_setting(const trendsplit_request& request) {
    // Scans in Setting order and returns the first given setting whose rule names a method other
    // than the request's. Settings whose rule has no method belong to every method.
    for (std::uint32_t s = 0; s < kSettings; ++s) {
        if (request.given[s] && kRules[s].method != nullptr &&
            std::strcmp(kRules[s].method, kMethods[request.method]->name) != 0) {
            return s;
        }
    }
    return kSettings;
}

// The irregular of a method of two parts: none, 0 at every date the method
// gives a part (the cycle's dates, else the trend's, else the span's), NaN
// at the others.
void no_irregular(const TableView& view, const double* trend, const double* cycle,
                  const std::uint32_t* first, const std::uint32_t* end, double* irregular) {
    // The irregular's dates follow the cycle when it is given, else the trend. When both are NULL,
    // every date of the span gets 0.
    const double* const given = cycle != nullptr ? cycle : trend;
    for (std::uint32_t c = 0; c < view.columns; ++c) {
        for (std::uint32_t i = 0; i < view.rows; ++i) {
            const std::uint64_t at = view.at(i, c);
            const bool dated = i >= first[c] && i < end[c] && (given == nullptr || !std::isnan(given[at]));
            irregular[at] = dated ? 0.0 : std::numeric_limits<double>::quiet_NaN();
        }
    }
}

}  // namespace

extern "C" TRENDSPLIT_EXPORT trendsplit_request* TRENDSPLIT_CALL trendsplit_request_create(void) noexcept {
    // Value-initialization leaves every given flag false, every value 0 and the method 0 (the
    // smoother).
    trendsplit_request* const request = new (std::nothrow) trendsplit_request();
    return request;
}

extern "C" TRENDSPLIT_EXPORT void TRENDSPLIT_CALL trendsplit_request_free(trendsplit_request* request) noexcept {
    delete request;
}

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_request_set(trendsplit_request* request,
                                                                               const char* name,
                                                                               double value) noexcept {
    if (request == nullptr || name == nullptr) {
        return TRENDSPLIT_BAD_ARGUMENT;
    }
    const std::uint32_t s = setting_named(name);
    if (s == kSettings) {
        return refuse(request, name, s, value, nullptr);
    }
    const Rule& rule = kRules[s];
    // The whole, passes and flag kinds must be integral; a flag's range of 0 to 1 then leaves only
    // 0 and 1.
    const bool whole = std::strcmp(rule.kind, "whole") == 0 || std::strcmp(rule.kind, "passes") == 0 ||
                       std::strcmp(rule.kind, "flag") == 0;
    const bool level = std::strcmp(rule.kind, "level") == 0;
    // NaN fails the range test and is refused. Because lambda's and boost's lowest are 0 and 1,
    // their negative rule markers (kLambdaByGcv, kBoostByTest and the rest) can be set only
    // through text. Levels must equal 0.01, 0.05 or 0.1 exactly.
    if (std::strcmp(rule.kind, "text") == 0 || std::strcmp(rule.kind, "periods") == 0 ||
        !(value >= rule.lowest && value <= rule.highest) ||
        (whole && value != std::floor(value)) || (level && value != 0.01 && value != 0.05 && value != 0.1)) {
        return refuse(request, name, s, value, nullptr);
    }
    request->values[s] = value == 0.0 ? 0.0 : value;  // -0 as 0
    request->given[s] = true;
    return TRENDSPLIT_OK;
}

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_request_set_text(trendsplit_request* request,
                                                                                    const char* name,
                                                                                    const char* text) noexcept {
    if (request == nullptr || name == nullptr) {
        return TRENDSPLIT_BAD_ARGUMENT;
    }
    const std::uint32_t s = setting_named(name);
    // A null text is refused and recorded as an empty text, with refused_as_text set.
    if (s == kSettings || text == nullptr) {
        return refuse(request, name, s, 0.0, text != nullptr ? text : "");
    }
    // A method is matched with same_name, so case and '-' against '_' do not matter. Choosing a
    // method changes only request->method, not values.
    if (s == kMethod) {
        for (std::uint32_t m = 0; m < kMethodCount; ++m) {
            if (same_name(text, kMethods[m]->name)) {
                request->method = m;
                request->given[s] = true;
                return TRENDSPLIT_OK;
            }
        }
    } else if (s == kPeriods && periods_of(text, &request->values[kPeriods], &request->period_high)) {
        request->given[s] = true;
        return TRENDSPLIT_OK;
    } else if (s == kVariant && variant_of(text) >= 0) {
        request->values[s] = variant_of(text);
        request->given[s] = true;
        return TRENDSPLIT_OK;
    } else if (s == kLambda && (same_name(text, "gcv") || same_name(text, "reml"))) {
        request->values[s] = same_name(text, "gcv") ? trendsplit_internal::kLambdaByGcv
                                                     : trendsplit_internal::kLambdaByReml;
        request->given[s] = true;
        return TRENDSPLIT_OK;
    } else if (s == kBoost && (same_name(text, "bic") || same_name(text, "adf"))) {
        request->values[s] = same_name(text, "bic") ? trendsplit_internal::kBoostByCriterion
                                                    : trendsplit_internal::kBoostByTest;
        request->given[s] = true;
        return TRENDSPLIT_OK;
    } else if (s == kGaps && trendsplit_gaps(text) >= 0) {
        // Any valid gaps text that trendsplit_gaps returns as non-zero is stored as 1.0, which
        // settings_of turns into the TRENDSPLIT_GAPS bit.
        request->values[s] = trendsplit_gaps(text) != 0 ? 1.0 : 0.0;
        request->given[s] = true;
        return TRENDSPLIT_OK;
    }
    // Reached by text that fits none of the text forms for its setting, including any text for a
    // purely numeric setting such as horizon.
    return refuse(request, name, s, 0.0, text);
}

extern "C" TRENDSPLIT_EXPORT const char* TRENDSPLIT_CALL trendsplit_request_method(
    const trendsplit_request* request) noexcept {
    return request != nullptr ? kMethods[request->method]->name : nullptr;
}

extern "C" TRENDSPLIT_EXPORT const char* TRENDSPLIT_CALL trendsplit_request_setting(std::uint32_t index,
                                                                                  std::uint32_t field) noexcept {
    if (index >= kSettings) {
        return nullptr;
    }
    const Rule& rule = kRules[index];
    // Fields 0 to 3 give name, kind, method and help. The method field is NULL for a setting every
    // method shares.
    switch (field) {
        case 0: return rule.name;
        case 1: return rule.kind;
        case 2: return rule.method;
        case 3: return rule.help;
        default: return nullptr;
    }
}

extern "C" TRENDSPLIT_EXPORT std::uint32_t TRENDSPLIT_CALL trendsplit_request_facts(
    const trendsplit_request* request) noexcept {
    // The settings are rebuilt by settings_of on every call, so the count follows the latest
    // settings.
    return request != nullptr ? kMethods[request->method]->facts(settings_of(*request)) : 0;
}

extern "C" TRENDSPLIT_EXPORT const char* TRENDSPLIT_CALL trendsplit_request_fact(const trendsplit_request* request,
                                                                               std::uint32_t index) noexcept {
    if (request == nullptr) {
        return nullptr;
    }
    const RequestSettings settings = settings_of(*request);
    // An index at or past the method's fact count gives NULL without calling fact.
    return index < kMethods[request->method]->facts(settings) ? kMethods[request->method]->fact(settings, index)
                                                              : nullptr;
}

extern "C" TRENDSPLIT_EXPORT std::uint64_t TRENDSPLIT_CALL trendsplit_request_workspace_size(
    const trendsplit_request* request, std::uint32_t rows, std::uint32_t columns, std::uint64_t stride) noexcept {
    if (request == nullptr) {
        return 0;
    }
    // Only the shape matters for the size, so the view carries no table.
    return kMethods[request->method]->workspace_size(settings_of(*request), TableView{nullptr, rows, columns, stride});
}

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_request_split(
    const trendsplit_request* request, const double* table, std::uint32_t rows, std::uint32_t columns,
    std::uint64_t stride, double* trend, double* cycle, double* irregular, double* facts, std::uint32_t* first,
    std::uint32_t* end, double* workspace, std::uint64_t workspace_size, std::uint32_t* failed) noexcept {
    // With no failed array from the caller, the words go to a local one, so the code below can
    // always write to failed.
    std::uint32_t ignored[TRENDSPLIT_FAILURE_WORDS] = {};
    failed = failed != nullptr ? failed : ignored;
    for (std::uint32_t k = 0; k < TRENDSPLIT_FAILURE_WORDS; ++k) {
        failed[k] = 0;
    }
    if (request == nullptr) {
        return TRENDSPLIT_BAD_ARGUMENT;
    }
    // A setting of another method refuses the whole split, with its Setting index in failed[1].
    const std::uint32_t other = other_methods_setting(*request);
    if (other != kSettings) {
        failed[1] = other;
        return TRENDSPLIT_OTHER_METHOD;
    }
    const RequestSettings settings = settings_of(*request);
    // Any boost other than exactly one pass conflicts with one-sided output. A boost that is not
    // given is NaN and passes.
    if (!std::isnan(settings.boost) && settings.boost != 1.0 && (settings.options & TRENDSPLIT_ONE_SIDED) != 0) {
        failed[1] = kBoost;
        failed[2] = kOneSided;
        return TRENDSPLIT_CONFLICT;
    }
    // A negative lambda is gcv or reml, and no boost of any kind is taken with it; a NaN lambda
    // fails the < test and passes.
    if (!std::isnan(settings.boost) && settings.lambda < 0.0) {
        failed[1] = kBoost;
        failed[2] = kLambda;
        return TRENDSPLIT_CONFLICT;
    }
    // An empty table succeeds before any pointer is checked, and nothing is written, first and end
    // included.
    if (rows == 0 || columns == 0) {
        return TRENDSPLIT_OK;
    }
    // The same layout rules as the smoother's split: the layout as rows of
    // `stride` doubles (columns one after the other: rows of a column).
    const bool by_columns = stride == 0;
    const std::uint64_t values = std::uint64_t{rows} * columns;
    const auto refused = [&](const double* one, const double* other) {
        return by_columns ? trendsplit_internal::split_arguments_refused(table, columns, rows, rows, 0, one, other,
                                                                         first, end)
                          : trendsplit_internal::split_arguments_refused(table, rows, columns, stride, 0, one, other,
                                                                         first, end);
    };
    // The stride must reach across all columns. The row-by-column count must fit a byte size in
    // size_t. irregular must not alias the table, the trend or the cycle, nor overlap them as
    // split_arguments_refused judges.
    if ((!by_columns && stride < columns) || values > SIZE_MAX / sizeof(double) || refused(trend, cycle) ||
        (irregular != nullptr && (irregular == table || irregular == trend || irregular == cycle ||
                                  refused(irregular, trend) || refused(irregular, cycle)))) {
        return TRENDSPLIT_BAD_ARGUMENT;
    }
    const MethodSlot& method = *kMethods[request->method];
    const TableView view{table, rows, columns, stride};
    const std::int32_t status = method.split(settings, view, trend, cycle, irregular, facts, first, end, workspace,
                                             workspace_size, failed);
    // For a method of two parts, the request fills the irregular itself, and only after a
    // successful split.
    if (status == TRENDSPLIT_OK && irregular != nullptr && method.parts(settings) == 2) {
        no_irregular(view, trend, cycle, first, end, irregular);
    }
    return status;
}

extern "C" TRENDSPLIT_EXPORT std::uint32_t TRENDSPLIT_CALL trendsplit_request_setting_named(const char* name) noexcept {
    // A null name and an unknown name both give UINT32_MAX.
    const std::uint32_t s = name != nullptr ? setting_named(name) : kSettings;
    return s < kSettings ? s : UINT32_MAX;
}

extern "C" TRENDSPLIT_EXPORT std::uint32_t TRENDSPLIT_CALL trendsplit_request_describe_facts(
    const trendsplit_request* request, const double* facts, const char* subject, std::int32_t brief, char* text,
    std::uint32_t size) noexcept {
    if (request == nullptr || facts == nullptr) {
        return 0;
    }
    return kMethods[request->method]->describe_facts(settings_of(*request), facts, subject, brief != 0, text, size);
}

extern "C" TRENDSPLIT_EXPORT std::uint64_t TRENDSPLIT_CALL trendsplit_request_values_a_thread(
    const trendsplit_request* request) noexcept {
    if (request == nullptr) {
        return TRENDSPLIT_VALUES_A_THREAD;
    }
    const double cost = kMethods[request->method]->cost(settings_of(*request));
    // The cost divides the base count of values a thread takes: a method costing 4 plain splits
    // gets a quarter of it. The result is never below 1.
    return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(TRENDSPLIT_VALUES_A_THREAD / cost));
}

extern "C" TRENDSPLIT_EXPORT std::uint32_t TRENDSPLIT_CALL trendsplit_request_parts(
    const trendsplit_request* request) noexcept {
    return request != nullptr ? kMethods[request->method]->parts(settings_of(*request)) : 0;
}

extern "C" TRENDSPLIT_EXPORT std::uint32_t TRENDSPLIT_CALL trendsplit_request_describe(
    const trendsplit_request* request, std::int32_t status, const std::uint32_t* failed, const char* subject,
    const char* where, double value, char* text, std::uint32_t size) noexcept {
    if (request == nullptr) {
        // Without a request, only the general words for the status are available.
        return trendsplit_describe(status, subject, where, value, text, size);
    }
    const std::uint32_t zero[TRENDSPLIT_FAILURE_WORDS] = {};
    failed = failed != nullptr ? failed : zero;
    if (status == TRENDSPLIT_UNKNOWN_SETTING) {
        // Example: "'x' is not a setting; the settings are method, lambda, per_year, ...". The
        // first name has no comma before it.
        std::uint32_t length = write_text(text, size, "'%s' is not a setting; the settings are", request->refused_name);
        for (std::uint32_t s = 0; s < kSettings; ++s) {
            // Once length reaches size, no buffer is passed and lengths are still added, so the
            // result is the whole text's length.
            length += write_text(text != nullptr && length < size ? text + length : nullptr,
                                 length < size ? size - length : 0, "%s %s", s == 0 ? "" : ",", kRules[s].name);
        }
        return length;
    }
    if (status == TRENDSPLIT_BAD_SETTING) {
        const Rule& rule = kRules[request->refused_setting];
        char range[96];
        // The accepted values come from the rule's own words when it has them, otherwise from its
        // kind and its bounds.
        if (rule.range != nullptr) {
            std::snprintf(range, sizeof range, "%s", rule.range);
        } else if (std::strcmp(rule.kind, "weight") == 0) {
            std::snprintf(range, sizeof range, "a finite number from 0 to %s, or \"gcv\" or \"reml\"",
                          NumberText(rule.highest).text);
        } else if (std::strcmp(rule.kind, "passes") == 0) {
            std::snprintf(range, sizeof range, "a whole number from 1 to %s, or \"bic\" or \"adf\"",
                          NumberText(rule.highest).text);
        } else {
            std::snprintf(range, sizeof range, "a %s number from %s to %s",
                          std::strcmp(rule.kind, "whole") == 0 ? "whole" : "finite", NumberText(rule.lowest).text,
                          NumberText(rule.highest).text);
        }
        return request->refused_as_text
                   ? write_text(text, size, "%s must be %s; got \"%s\"", request->refused_name, range,
                                request->refused_text)
                   : write_text(text, size, "%s must be %s; got %s", request->refused_name, range,
                                NumberText(request->refused_value).text);
    }
    if (status == TRENDSPLIT_CONFLICT) {
        // Out-of-range indices in failed fall back to setting 0, so kRules is never read out of
        // bounds.
        const std::uint32_t a = failed[1] < kSettings ? failed[1] : 0, b = failed[2] < kSettings ? failed[2] : 0;
        return write_text(text, size, "%s%s%s is not taken with %s%s", subject != nullptr ? subject : "",
                          subject != nullptr ? ": " : "",
                          a == kMethod ? kMethods[request->method]->title : kRules[a].name, kRules[b].name,
                          b == kLambda  ? " chosen by the data (\"gcv\" or \"reml\"): give boost a number for lambda"
                          : b != kGaps  ? ""
                          : a == kBoost ? " (a missing date inside the series): the rules' criterion and test need "
                                          "every date; a fixed number of passes takes it"
                                        : " (a missing date inside the series): a moving average has no model of "
                                          "one");
    }
    if (status == TRENDSPLIT_OTHER_METHOD) {
        // The title of the setting's method is found by name among kMethods; if none matches, the
        // rule's method name itself is used.
        const Rule& rule = kRules[failed[1] < kSettings ? failed[1] : 0];
        const char* title = rule.method;
        for (const MethodSlot* method : kMethods) {
            title = rule.method != nullptr && std::strcmp(method->name, rule.method) == 0 ? method->title : title;
        }
        return write_text(text, size, "%s is a setting of %s, not of %s", rule.name, title,
                          kMethods[request->method]->title);
    }
    // A status none of the cases above handles goes to the method's own words first, and to the
    // general words when the method writes none.
    const std::uint32_t length =
        kMethods[request->method]->describe(settings_of(*request), status, failed, subject, text, size);
    return length != 0 ? length : trendsplit_describe(status, subject, where, value, text, size);
}
