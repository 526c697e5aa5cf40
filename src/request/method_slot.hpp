// The method slot: what a method brings to a request. The request
// (request.cpp) checks every setting by the rule book and fills the
// defaults that depend on no method; a method resolves its own, says how
// much workspace it needs, splits a table, and words its own refusals.
#ifndef TRENDSPLIT_METHOD_SLOT_HPP
#define TRENDSPLIT_METHOD_SLOT_HPP

#include <cstdint>
#include <memory>

namespace trendsplit_internal {

// A request's settings, as numbers: NaN where not given, until the method
// resolves its own defaults.
struct RequestSettings {
    double lambda;
    std::uint32_t per_year;  // 0: unknown
    std::uint32_t options;   // TRENDSPLIT_ONE_SIDED, _LOG and _GAPS bits
    double horizon;
    double lags;
    double boost;           // passes m >= 1, kBoostByCriterion or kBoostByTest; NaN: not given
    double boost_level;     // the unit-root test's level
    double max_iterations;  // the most passes the rules try
    double period_low;      // the band-pass filters' band, in observations; NaN: not given
    double period_high;
    double variant;         // the band-pass filter's variant (band_pass.cpp); NaN: not given
    double leads;           // K of the fixed band-pass filters; NaN: not given
};

// The boost setting's values for its rules.
constexpr double kBoostByCriterion = -1.0;
constexpr double kBoostByTest = -2.0;

// The lambda setting's values for the weight the data choose.
constexpr double kLambdaByGcv = -1.0;
constexpr double kLambdaByReml = -2.0;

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
    // The facts a column reports (0 for none), and the name of each.
    std::uint32_t (*facts)(const RequestSettings& settings);
    const char* (*fact)(const RequestSettings& settings, std::uint32_t index);
    // A column's facts in words, in full or brief (0 and nothing written
    // for a method with none to word).
    std::uint32_t (*describe_facts)(const RequestSettings& settings, const double* facts, const char* subject,
                                    bool brief, char* text, std::uint32_t size);
    // What a value costs, in plain splits of it (measured, rounded up), so
    // that a host gives a thread enough of them.
    double (*cost)(const RequestSettings& settings);
    // The parts a column splits into: 2 (trend and cycle), or 3 with the
    // irregular, which the method then writes.
    std::uint32_t (*parts)(const RequestSettings& settings);
    // trendsplit_request_split()'s contract, the arguments checked; a
    // method of two parts leaves `irregular` to the request.
    std::int32_t (*split)(const RequestSettings& settings, const TableView& view, double* trend, double* cycle,
                          double* irregular, double* facts, std::uint32_t* first, std::uint32_t* end, double* workspace,
                          std::uint64_t workspace_size, std::uint32_t* failed);
    // Words for the method's own statuses; 0 and nothing written for others.
    std::uint32_t (*describe)(const RequestSettings& settings, std::int32_t status, const std::uint32_t* failed,
                              const char* subject, char* text, std::uint32_t size);
};

// Column c's span (its first to last value that is not NaN) into first and
// end, checked as the smoother checks it (an infinity, or without gaps a
// NaN, inside it; with log a value not above 0: TRENDSPLIT_NOT_FINITE or
// _NOT_POSITIVE, the row in failed[1]), and its values, or their
// logarithms, into x[0 .. end - first - 1].
std::int32_t read_column(const TableView& view, std::uint32_t c, bool log, bool gaps, std::uint32_t* first,
                         std::uint32_t* end, double* x, std::uint32_t* failed) noexcept;

// A column's parts into the outputs (any may be NULL), NaN outside its
// span: trend_x, error_x and irregular_x hold them over the span, of the
// logarithms with log (the trend back in the series' units, the cycle and
// the irregular in log points). trend_x and error_x may be the outputs' own
// places.
void write_column(const TableView& view, std::uint32_t c, std::uint32_t first, std::uint32_t end, bool log,
                  const double* trend_x, const double* error_x, double* trend, double* cycle,
                  const double* irregular_x = nullptr, double* irregular = nullptr) noexcept;

// Two parts: the trend and the cycle.
std::uint32_t two_parts(const RequestSettings& settings);

// No facts to word.
std::uint32_t no_facts_words(const RequestSettings& settings, const double* facts, const char* subject, bool brief,
                             char* text, std::uint32_t size);

// The caller's workspace when it holds `needed` doubles, otherwise memory
// obtained into `owned`; NULL when memory is short.
double* workspace_of(double* lent, std::uint64_t lent_size, std::uint64_t needed,
                     std::unique_ptr<double[]>& owned) noexcept;

// The rule book's index of a setting, for a method's failure words.
std::uint32_t setting_index(const char* name) noexcept;

extern const MethodSlot kSmootherMethod;
extern const MethodSlot kRegressionMethod;
extern const MethodSlot kBandPassMethod;

// The band-pass filter's variant by its number ("full-sample", "fixed",
// "fixed-random-walk", "stationary").
const char* band_pass_variant_name(std::uint32_t variant) noexcept;

}  // namespace trendsplit_internal

#endif
