// trendsplit for Octave and MATLAB: one MEX source for both, on the
// library's own routines (compiled from src/ with its flags, never copied).
//
//   [trend, cycle] = trendsplit(y)
//   [trend, cycle] = trendsplit(y, lambda)
//   [trend, cycle] = trendsplit(y, lambda, 'OneSided', true, 'Log', false)
//   [trend, cycle] = trendsplit(y, [], 'Frequency', 12)
//   [trend, cycle] = trendsplit(y, [], 'CutoffPeriod', 40)
//
// y is a vector (the results keep its orientation) or a matrix whose columns
// are series. Leading and trailing NaN are outside each series' span. See
// trendsplit.m for the whole description.

#include <mex.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

[[noreturn]] void fail(const char* identifier, const std::string& message) {
    mexErrMsgIdAndTxt(identifier, "%s", message.c_str());
    std::abort();  // not reached: mexErrMsgIdAndTxt does not return
}

std::string number_text(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The options after the weight: name, value pairs.
struct Options {
    bool one_sided = false;
    bool log = false;
    const mxArray* frequency = nullptr;
    const mxArray* cutoff_period = nullptr;
};

bool true_or_false(const mxArray* value, const char* name) {
    if (mxGetNumberOfElements(value) != 1 || !(mxIsLogical(value) || mxIsNumeric(value)) || mxIsComplex(value)) {
        fail("trendsplit:badOption", std::string(name) + " must be true or false");
    }
    return mxGetScalar(value) != 0.0;
}

Options read_options(int count, const mxArray* const* arguments) {
    Options options;
    if (count % 2 != 0) {
        fail("trendsplit:badOption", "options come in pairs: a name, then its value");
    }
    for (int k = 0; k < count; k += 2) {
        char name[32] = {0};
        if (!mxIsChar(arguments[k]) || mxGetString(arguments[k], name, sizeof name) != 0) {
            fail("trendsplit:badOption", "an option's name must be text: OneSided, Log, Frequency or CutoffPeriod");
        }
        const std::string option(name);
        if (option == "OneSided") {
            options.one_sided = true_or_false(arguments[k + 1], "OneSided");
        } else if (option == "Log") {
            options.log = true_or_false(arguments[k + 1], "Log");
        } else if (option == "Frequency") {
            options.frequency = arguments[k + 1];
        } else if (option == "CutoffPeriod") {
            options.cutoff_period = arguments[k + 1];
        } else {
            fail("trendsplit:badOption", "unknown option '" + option + "': OneSided, Log, Frequency or CutoffPeriod");
        }
    }
    return options;
}

double real_scalar(const mxArray* value, const char* name) {
    if (mxGetNumberOfElements(value) != 1 || !mxIsNumeric(value) || mxIsComplex(value) || mxIsSparse(value)) {
        fail("trendsplit:badWeight", std::string(name) + " must be a real number");
    }
    return mxGetScalar(value);
}

// The weight from exactly one of lambda, 'Frequency' and 'CutoffPeriod', by
// the rules of every front end; 1600 when none is given.
double choose_weight(const mxArray* lambda, const Options& options) {
    std::vector<std::string> given;
    if (lambda != nullptr && !mxIsEmpty(lambda)) {
        given.emplace_back("lambda");
    }
    if (options.frequency != nullptr) {
        given.emplace_back("Frequency");
    }
    if (options.cutoff_period != nullptr) {
        given.emplace_back("CutoffPeriod");
    }
    if (given.size() > 1) {
        fail("trendsplit:badWeight",
             "choose the weight one way: lambda, Frequency or CutoffPeriod, not " + given[0] + " and " + given[1]);
    }
    if (options.frequency != nullptr) {
        const double per_year = real_scalar(options.frequency, "Frequency");
        const double weight = per_year == std::floor(per_year) && per_year >= 1 && per_year <= TRENDSPLIT_MAX_FREQUENCY
                                  ? trendsplit_frequency_weight(static_cast<std::uint32_t>(per_year))
                                  : std::nan("");
        if (std::isnan(weight)) {
            fail("trendsplit:badWeight", "Frequency: expected a whole number of observations per year from 1 to " +
                                             std::to_string(TRENDSPLIT_MAX_FREQUENCY) + ", got " +
                                             number_text(per_year));
        }
        return weight;
    }
    if (options.cutoff_period != nullptr) {
        const double period = real_scalar(options.cutoff_period, "CutoffPeriod");
        const double weight = trendsplit_cutoff_weight(period);
        if (std::isnan(weight)) {
            fail("trendsplit:badWeight",
                 "CutoffPeriod: expected a period of at least 2 observations, got " + number_text(period));
        }
        if (const char* problem = trendsplit_weight_problem(weight)) {
            fail("trendsplit:badWeight", "CutoffPeriod = " + number_text(period) + " gives lambda = " +
                                             number_text(weight) + ", which " + problem);
        }
        return weight;
    }
    const double weight = lambda == nullptr || mxIsEmpty(lambda) ? 1600.0 : real_scalar(lambda, "lambda");
    if (const char* problem = trendsplit_weight_problem(weight)) {
        fail("trendsplit:badWeight", "lambda = " + number_text(weight) + " " + problem);
    }
    return weight;
}

// y as doubles, columns as series: a copy for single, integer and logical
// input, which are converted as the other front ends convert them.
std::vector<double> series_of(const mxArray* y) {
    if (mxIsComplex(y) || mxIsSparse(y) || !(mxIsNumeric(y) || mxIsLogical(y)) ||
        mxGetNumberOfDimensions(y) != 2) {
        fail("trendsplit:badInput", "y must be a real, full vector or matrix of numbers (not complex, sparse, text, "
                                    "a cell or a structure)");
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

}  // namespace

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 1) {
        fail("trendsplit:badInput", "usage: [trend, cycle] = trendsplit(y, lambda, 'OneSided', false)");
    }
    if (nlhs > 2) {
        fail("trendsplit:badInput", "trendsplit gives two results at most: the trend and the cycle");
    }
    const Options options = read_options(nrhs - 2 > 0 ? nrhs - 2 : 0, prhs + 2);
    const double lambda = choose_weight(nrhs >= 2 ? prhs[1] : nullptr, options);
    const mxArray* y = prhs[0];
    const std::size_t rows_in = mxGetM(y), columns_in = mxGetN(y);
    // A row vector is one series, like a column.
    const bool row = rows_in == 1 && columns_in > 1;
    const std::size_t rows = row ? columns_in : rows_in, series = row ? 1 : columns_in;
    if (rows > UINT32_MAX || series > UINT32_MAX) {
        fail("trendsplit:tooLong", "y has more than 4294967295 observations or series");
    }
    std::vector<double> values = series_of(y);
    std::vector<std::uint32_t> first(series), end(series);
    std::uint32_t column = 0, at = 0;
    const std::int32_t found = trendsplit_spans(values.data(), static_cast<std::uint32_t>(rows),
                                                static_cast<std::uint32_t>(series), first.data(), end.data(), &column,
                                                &at);
    const std::string which = series > 1 ? "column " + std::to_string(column + 1) : std::string("y");
    if (found == TRENDSPLIT_NOT_FINITE) {
        fail("trendsplit:notFinite", which + " has " + number_text(values[column * rows + at]) + " at position " +
                                         std::to_string(at + 1) +
                                         ", inside its values (only leading and trailing NaN are taken as missing)");
    }
    if (found == TRENDSPLIT_TOO_SHORT) {
        fail("trendsplit:tooShort", which + " has fewer than " + std::to_string(TRENDSPLIT_MIN_COUNT) +
                                        " observations between its leading and trailing NaN");
    }
    if (options.log) {
        for (std::size_t c = 0; c < series; ++c) {
            for (std::uint32_t i = first[c]; i < end[c]; ++i) {
                double& value = values[c * rows + i];
                if (!(value > 0.0)) {
                    fail("trendsplit:notPositive",
                         (series > 1 ? "column " + std::to_string(c + 1) : std::string("y")) + " at position " +
                             std::to_string(i + 1) + ": " + number_text(value) + " is not above 0; Log needs values "
                                                                                 "above 0");
                }
            }
        }
        for (double& value : values) {
            value = std::log(value);  // NaN, outside the spans, stays NaN
        }
    }
    mxArray* trend = mxCreateDoubleMatrix(rows_in, columns_in, mxREAL);
    double* trend_values = TRENDSPLIT_DOUBLES(trend);
    std::uint32_t failed = 0;
    const std::int32_t status = trendsplit_columns(values.data(), static_cast<std::uint32_t>(rows),
                                                   static_cast<std::uint32_t>(series), first.data(), end.data(), lambda,
                                                   trend_values, 1, options.one_sided ? 1 : 0, &failed);
    if (status == TRENDSPLIT_NO_MEMORY) {
        mxDestroyArray(trend);
        fail("trendsplit:noMemory", "not enough memory for the work arrays");
    }
    if (status != TRENDSPLIT_OK) {
        mxDestroyArray(trend);
        fail("trendsplit:singular", "lambda = " + number_text(lambda) +
                                        " makes the system singular in double precision (a zero pivot)");
    }
    const std::size_t count = rows * series;
    if (nlhs >= 2) {
        // The cycle as the library forms it, y minus the trend in binary64;
        // with Log, in percent of the trend.
        mxArray* cycle = mxCreateDoubleMatrix(rows_in, columns_in, mxREAL);
        double* cycle_values = TRENDSPLIT_DOUBLES(cycle);
        for (std::size_t i = 0; i < count; ++i) {
            cycle_values[i] = options.log ? (values[i] - trend_values[i]) * 100.0 : values[i] - trend_values[i];
        }
        plhs[1] = cycle;
    }
    if (options.log) {
        for (std::size_t i = 0; i < count; ++i) {
            trend_values[i] = std::exp(trend_values[i]);
        }
    }
    plhs[0] = trend;
}
