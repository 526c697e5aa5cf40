// The smoother as a request's method: trendsplit_split() and
// trendsplit_split_rows(), bit for bit, with the weight from the dates'
// frequency when none is given, or each column's own that its data choose
// (trendsplit_choose_lambda() on its span, then its split); iterated on its
// own cycle with boost.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>

#include "methods/boosted_smoother.hpp"
#include "request/method_slot.hpp"
#include "rules/text.hpp"
#include "trendsplit_companion.h"

namespace trendsplit_internal {
namespace {

// Only a missing weight (NaN) is filled in, so any weight the request gives, the GCV and REML
// choices among them, is kept; with per_year 0 the weight falls back to 1600, otherwise
// trendsplit_frequency_weight() derives it from the dates' frequency.
void resolve(RequestSettings& settings) {
    if (std::isnan(settings.lambda)) {
        settings.lambda = settings.per_year != 0 ? trendsplit_frequency_weight(settings.per_year) : 1600.0;
    }
}

// Boost NaN (none given) and boost 1.0 both take the plain path, so a single pass is never routed
// through the boosted code.
bool boosted(const RequestSettings& settings) { return !std::isnan(settings.boost) && settings.boost != 1.0; }

// Whether each column's data choose its weight, and by which criterion.
bool by_data(const RequestSettings& settings) {
    return settings.lambda == kLambdaByGcv || settings.lambda == kLambdaByReml;
}
// Any setting other than the GCV choice maps to REML, so this is only meaningful once by_data()
// holds.
std::int32_t criterion_of(const RequestSettings& settings) {
    return settings.lambda == kLambdaByGcv ? TRENDSPLIT_GCV : TRENDSPLIT_REML;
}

// The facts of a weight chosen by the data: the weight, and whether it lies
// at the search's limit (TRENDSPLIT_AT_SEARCH_LIMIT: a result to be said).
enum : std::uint32_t { kFactLambda = 0, kFactAtLimit = 1, kChosenFacts = 2 };

// The boost setting carries either a rule sentinel or a pass count; only the fixed rule takes its
// passes from it, truncated by the cast (boost 3.7 gives 3 passes), while the criterion and test
// rules start at 0 passes and are capped by max_iterations.
BoostSettings boost_settings(const RequestSettings& settings) {
    BoostSettings boost{};
    boost.rule = settings.boost == kBoostByCriterion ? kBoostCriterion
                 : settings.boost == kBoostByTest    ? kBoostUnitRoot
                                                     : kBoostFixed;
    boost.passes = boost.rule == kBoostFixed ? static_cast<std::uint32_t>(settings.boost) : 0;
    boost.largest = static_cast<std::uint32_t>(settings.max_iterations);
    boost.level = settings.boost_level;
    return boost;
}

std::uint64_t workspace_size(const RequestSettings& settings, const TableView& view) {
    if (by_data(settings)) {  // a column's span, the search's arrays, each column's weight, one column's split
        // The sum matches the slices split_by_data() cuts: for 100 rows and 3 columns it is 100
        // for the span, the search's size for 100 rows, 3 weights, then one column's split,
        // because each column is later split alone.
        return std::uint64_t{view.rows} + trendsplit_choose_lambda_workspace_size(view.rows) + view.columns +
               (view.stride == 0 ? trendsplit_split_workspace_size(view.rows, 1, settings.options)
                                 : trendsplit_split_rows_workspace_size(view.rows, 1));
    }
    if (boosted(settings)) {  // a column's values and parts, and the passes'
        // Three row-long arrays (x, trend_x, cycle_x), then the larger of the two pass workspaces,
        // since each column runs either boosted_split() or boosted_through_gaps(); this must equal
        // the needed size in split_boosted().
        return 3 * std::uint64_t{view.rows} + std::max(boosted_workspace_size(view.rows, boost_settings(settings)),
                                                       boosted_gaps_workspace_size(view.rows));
    }
    // The plain path splits the whole table in one call, so it is sized for every column; stride 0
    // selects trendsplit_split(), any other stride trendsplit_split_rows().
    return view.stride == 0 ? trendsplit_split_workspace_size(view.rows, view.columns, settings.options)
                            : trendsplit_split_rows_workspace_size(view.rows, view.columns);
}

// Facts per column: 2 for a weight chosen by data, none for a plain split, and for boost kFactPath
// fixed slots plus, for the criterion and test rules only, one path slot per possible pass up to
// the largest m.
std::uint32_t facts(const RequestSettings& settings) {
    if (by_data(settings)) {
        return kChosenFacts;
    }
    if (!boosted(settings)) {
        return 0;
    }
    const BoostSettings boost = boost_settings(settings);
    return kFactPath + (boost.rule == kBoostFixed ? 0 : boost.largest);
}

const char* fact(const RequestSettings& settings, std::uint32_t index) {
    if (by_data(settings)) {
        // Indexes past kFactAtLimit have no name here and give nullptr.
        return index == kFactLambda ? "lambda" : index == kFactAtLimit ? "at_limit" : nullptr;
    }
    static const char* const kNames[kFactPath] = {"passes", "rule", "value", "critical", "bound_reached"};
    // Every index from kFactPath on is a slot of the same path, so all share the name "path".
    return index < kFactPath ? kNames[index] : "path";
}

// A value's cost in plain splits: the search's 35 or so calls and the
// split; about two a pass; the test's lag search; the criterion's
// eigenvalues, whose cost grows with the series.
double cost(const RequestSettings& settings) {
    // Fixed costs in plain splits: 40 for the data's choice, 1 for a plain split, two per fixed
    // pass (5 passes cost 10), 60 for the unit-root rule and 1000 for the criterion.
    if (by_data(settings)) {
        return 40.0;
    }
    if (!boosted(settings)) {
        return 1.0;
    }
    const BoostSettings boost = boost_settings(settings);
    return boost.rule == kBoostFixed ? 2.0 * boost.passes : boost.rule == kBoostUnitRoot ? 60.0 : 1000.0;
}

// The iterated smoother's facts: brief, its passes and rule; in full, with
// the rule's value at m* (and the test's critical value), and whether the
// largest m was reached without a stop.
std::uint32_t describe_facts(const RequestSettings& settings, const double* facts, const char* subject, bool brief,
                             char* text, std::uint32_t size) {
    if (by_data(settings)) {
        const char* const by = settings.lambda == kLambdaByGcv ? "gcv" : "reml";
        // Only a stored fact of exactly 1.0 adds the limit note, as split_by_data() records 1.0 or
        // 0.0.
        const char* const limit = facts[kFactAtLimit] == 1.0 ? ", at the search's limit" : "";
        return brief ? write_text(text, size, "lambda = %s (by %s%s)", NumberText(facts[kFactLambda]).text, by, limit)
                     : write_text(text, size, "lambda = %s for %s, by %s%s", NumberText(facts[kFactLambda]).text,
                                  subject != nullptr ? subject : "the series", by, limit);
    }
    if (!boosted(settings)) {
        return 0;
    }
    // The facts arrive as doubles, so the pass count is cast back and the rule is compared with
    // the BoostSettings rule values; the fixed rule matches neither and leaves rule null, so no
    // "(by ...)" is written.
    const auto passes = static_cast<unsigned>(facts[kFactPasses]);
    const char* const rule = facts[kFactRule] == kBoostCriterion ? "bic"
                             : facts[kFactRule] == kBoostUnitRoot ? "adf"
                                                                   : nullptr;
    const bool bound = facts[kFactBoundReached] == 1.0;
    if (brief) {
        // For example a criterion stop after four passes reads "m = 4 (by bic)", with the bound
        // note appended when the bound fact is 1.0.
        return write_text(text, size, "m = %u%s%s%s%s", passes, rule != nullptr ? " (by " : "",
                          rule != nullptr ? rule : "", rule != nullptr ? ")" : "",
                          bound ? ", the largest m reached without a stop" : "");
    }
    const char* const who = subject != nullptr ? subject : "the series";
    // A fixed pass count has no rule value to report, so the full text stops at the count and the
    // subject.
    if (rule == nullptr) {
        return write_text(text, size, "m = %u for %s", passes, who);
    }
    // Only the test has a critical value to compare against; the criterion shows its value alone.
    const bool test = facts[kFactRule] == kBoostUnitRoot;
    return write_text(text, size, "m = %u for %s, by %s: %s %s%s%s%s", passes, who, rule,
                      test ? "statistic" : "criterion", NumberText(facts[kFactValue]).text,
                      test ? " against the critical value " : "", test ? NumberText(facts[kFactCritical]).text : "",
                      bound ? "; the largest m was reached without the rule stopping" : "");
}

// The fewest values with which the unit-root test has a degree of freedom
// left at its largest lag order.
std::uint32_t least_for_test(std::uint32_t n) { return 2 * adf_largest_lag(n) + 4; }

// Every column checked (its span, the logarithm, no missing date, its
// length), then each iterated and written.
std::int32_t split_boosted(const RequestSettings& settings, const TableView& view, double* trend, double* cycle,
                           double* facts_out, std::uint32_t* first, std::uint32_t* end, double* workspace,
                           std::uint64_t workspace_size_given, std::uint32_t* failed) {
    const BoostSettings boost = boost_settings(settings);
    const bool log = (settings.options & TRENDSPLIT_LOG) != 0, gaps = (settings.options & TRENDSPLIT_GAPS) != 0;
    const std::uint64_t needed =
        3 * std::uint64_t{view.rows} +
        std::max(boosted_workspace_size(view.rows, boost), boosted_gaps_workspace_size(view.rows));
    // owned stays alive until the function returns, so whatever workspace_of() places there
    // outlives the x, trend_x and cycle_x pointers cut from it.
    std::unique_ptr<double[]> owned;
    workspace = workspace_of(workspace, workspace_size_given, needed, owned);
    if (workspace == nullptr) {
        return TRENDSPLIT_NO_MEMORY;
    }
    // The pass workspace starts after these three arrays, at cycle_x + rows, that is 3 * rows in,
    // which is why needed adds 3 * rows.
    double* const x = workspace;
    double* const trend_x = x + view.rows;
    double* const cycle_x = trend_x + view.rows;
    // The first loop only checks: every column is read and tested before write_column() runs for
    // any of them.
    for (std::uint32_t c = 0; c < view.columns; ++c) {
        // failed[0] names the column for any error this loop returns.
        failed[0] = c;
        const std::int32_t status = read_column(view, c, log, gaps, &first[c], &end[c], x, failed);
        if (status != TRENDSPLIT_OK) {
            return status;
        }
        const std::uint32_t n = end[c] - first[c];
        // The scan runs only for the criterion and test rules; with the fixed rule a missing date
        // is left to boosted_through_gaps() below.
        for (std::uint32_t i = 0; i < n && boost.rule != kBoostFixed; ++i) {
            if (std::isnan(x[i])) {  // the rules' traces and test need every date
                failed[1] = setting_index("boost");
                failed[2] = setting_index("gaps");
                return TRENDSPLIT_CONFLICT;
            }
        }
        if (n < TRENDSPLIT_MIN_COUNT) {
            failed[1] = n;
            return TRENDSPLIT_TOO_SHORT;
        }
        // least_for_test(n) is 2 * adf_largest_lag(n) + 4, so a largest lag of 8 needs 20 values;
        // failed[2] and failed[3] carry the count and that least, as describe() prints them.
        if (boost.rule == kBoostUnitRoot && n < least_for_test(n)) {
            failed[1] = n;
            failed[2] = n;
            failed[3] = least_for_test(n);
            return TRENDSPLIT_TOO_FEW_ROWS;
        }
    }
    const std::uint32_t per_column = facts(settings);
    for (std::uint32_t c = 0; c < view.columns; ++c) {
        failed[0] = c;
        // x holds one column at a time, so each column is read again; its status is not checked
        // because the first loop already read the same column with the same flags successfully.
        read_column(view, c, log, gaps, &first[c], &end[c], x, failed);
        const std::uint32_t n = end[c] - first[c];
        // A missing value can only reach here under the fixed rule, since the other rules returned
        // a conflict above.
        bool missing = false;
        for (std::uint32_t i = 0; i < n; ++i) {
            missing = missing || std::isnan(x[i]);
        }
        // Each column's facts sit per_column apart, so with 5 facts column 2 starts at offset 10.
        double* const facts_of = facts_out != nullptr ? facts_out + std::size_t{c} * per_column : nullptr;
        std::uint32_t date = 0;
        const std::int32_t status =
            missing ? boosted_through_gaps(x, n, settings.lambda, boost.passes, trend_x, cycle_x, facts_of,
                                           cycle_x + view.rows, &date)
                    : boosted_split(x, n, settings.lambda, boost, trend_x, cycle_x, facts_of, cycle_x + view.rows);
        if (status != TRENDSPLIT_OK) {
            // date is an offset within the column's span, so adding first[c] gives the table's
            // row; boosted_split() leaves date at 0, giving first[c].
            failed[1] = first[c] + date;
            return status;
        }
        write_column(view, c, first[c], end[c], log, trend_x, cycle_x, trend, cycle);
    }
    failed[0] = 0;
    return TRENDSPLIT_OK;
}

// Each column under the weight its own data choose: every column's weight
// chosen on its span (the two-sided search, for a one-sided split too)
// before anything is written, then each column split alone under it, as
// one trendsplit_split() call per column gives it.
std::int32_t split_by_data(const RequestSettings& settings, const TableView& view, double* trend, double* cycle,
                           double* facts_out, std::uint32_t* first, std::uint32_t* end, double* workspace,
                           std::uint64_t workspace_size_given, std::uint32_t* failed) {
    // The same size workspace_size() reports for by_data, so the slices below fit exactly.
    const std::uint64_t needed = workspace_size(settings, view);
    std::unique_ptr<double[]> owned;
    workspace = workspace_of(workspace, workspace_size_given, needed, owned);
    if (workspace == nullptr) {
        return TRENDSPLIT_NO_MEMORY;
    }
    const std::uint64_t search_size = trendsplit_choose_lambda_workspace_size(view.rows);
    double* const x = workspace;
    double* const search = x + view.rows;
    double* const lambdas = search + search_size;
    double* const split_workspace = lambdas + view.columns;
    // Whatever remains after the span, the search and the weights is handed to each single-column
    // split.
    const std::uint64_t split_size = needed - (split_workspace - workspace);
    const bool gaps = (settings.options & TRENDSPLIT_GAPS) != 0;
    // The search gets only the gaps and log flags; the column itself is read without the log,
    // while TRENDSPLIT_LOG still reaches the search among its options.
    const std::uint32_t search_options = settings.options & (TRENDSPLIT_GAPS | TRENDSPLIT_LOG);
    for (std::uint32_t c = 0; c < view.columns; ++c) {
        failed[0] = c;
        std::int32_t status = read_column(view, c, false, gaps, &first[c], &end[c], x, failed);
        if (status != TRENDSPLIT_OK) {
            return status;
        }
        const std::uint32_t n = end[c] - first[c];
        if (n < TRENDSPLIT_MIN_COUNT) {
            failed[1] = n;
            return TRENDSPLIT_TOO_SHORT;
        }
        std::uint32_t date = 0;
        status = trendsplit_choose_lambda(x, nullptr, n, search_options, criterion_of(settings), &lambdas[c], nullptr,
                                          search, search_size, &date);
        // Reaching the search's limit is not an error: the weight is kept and the limit is
        // recorded as a fact.
        if (status != TRENDSPLIT_OK && status != TRENDSPLIT_AT_SEARCH_LIMIT) {
            failed[1] = first[c] + date;
            return status;
        }
        if (facts_out != nullptr) {
            facts_out[std::size_t{c} * kChosenFacts + kFactLambda] = lambdas[c];
            facts_out[std::size_t{c} * kChosenFacts + kFactAtLimit] = status == TRENDSPLIT_AT_SEARCH_LIMIT ? 1.0 : 0.0;
        }
    }
    // Splitting starts only after every weight is chosen, so a search failure never leaves some
    // columns written.
    for (std::uint32_t c = 0; c < view.columns; ++c) {
        // Each call sees a one-column table, so its failed[0] would be 0; failed[0] is set to c
        // from the call's own array instead.
        std::uint32_t column_failed[2] = {0, 0};
        // The same offset is applied to the table, the trend and the cycle, so outputs keep the
        // input's layout; each call also rewrites first[c] and end[c].
        const std::uint64_t at = view.at(0, c);
        const std::int32_t status =
            view.stride == 0
                ? trendsplit_split(view.table + at, view.rows, 1, lambdas[c], settings.options,
                                   trend != nullptr ? trend + at : nullptr, cycle != nullptr ? cycle + at : nullptr,
                                   &first[c], &end[c], column_failed, split_workspace, split_size)
                : trendsplit_split_rows(view.table + at, view.rows, 1, view.stride, lambdas[c], settings.options,
                                        trend != nullptr ? trend + at : nullptr,
                                        cycle != nullptr ? cycle + at : nullptr, &first[c], &end[c], column_failed,
                                        split_workspace, split_size);
        if (status != TRENDSPLIT_OK) {
            failed[0] = c;
            failed[1] = column_failed[1];
            return status;
        }
    }
    failed[0] = 0;
    return TRENDSPLIT_OK;
}

// Boost is checked before the data's choice; otherwise the whole table goes to one split call, and
// the unnamed double* argument is not used.
std::int32_t split(const RequestSettings& settings, const TableView& view, double* trend, double* cycle, double*,
                   double* facts_out, std::uint32_t* first, std::uint32_t* end, double* workspace,
                   std::uint64_t workspace_size, std::uint32_t* failed) {
    if (boosted(settings)) {
        return split_boosted(settings, view, trend, cycle, facts_out, first, end, workspace, workspace_size, failed);
    }
    if (by_data(settings)) {
        return split_by_data(settings, view, trend, cycle, facts_out, first, end, workspace, workspace_size, failed);
    }
    return view.stride == 0
               ? trendsplit_split(view.table, view.rows, view.columns, settings.lambda, settings.options, trend, cycle,
                                  first, end, failed, workspace, workspace_size)
               : trendsplit_split_rows(view.table, view.rows, view.columns, view.stride, settings.lambda,
                                       settings.options, trend, cycle, first, end, failed, workspace,
                                       workspace_size);
}

std::uint32_t describe(const RequestSettings& settings, std::int32_t status, const std::uint32_t* failed,
                       const char* subject, char* text, std::uint32_t size) {
    const char* const who = subject != nullptr ? subject : "the series";
    // Success texts follow the same three modes as split(); among the failures only TOO_FEW_ROWS
    // gets a text here, and any other status returns 0.
    if (status == TRENDSPLIT_OK && boosted(settings)) {
        const BoostSettings boost = boost_settings(settings);
        return boost.rule == kBoostFixed
                   ? write_text(text, size, "the smoother, lambda %s, iterated %u times",
                                NumberText(settings.lambda).text, boost.passes)
                   : write_text(text, size, "the smoother, lambda %s, iterated until %s stops it (at most %u)",
                                NumberText(settings.lambda).text,
                                boost.rule == kBoostCriterion ? "the information criterion" : "the unit-root test",
                                boost.largest);
    }
    if (status == TRENDSPLIT_OK && by_data(settings)) {
        return write_text(text, size, "the smoother, lambda by %s for each series",
                          settings.lambda == kLambdaByGcv ? "gcv" : "reml");
    }
    if (status == TRENDSPLIT_OK) {
        return write_text(text, size, "the smoother, lambda %s", NumberText(settings.lambda).text);
    }
    if (status == TRENDSPLIT_TOO_FEW_ROWS) {
        return write_text(text, size,
                          "%s: the unit-root test that stops boost \"adf\" needs at least %u observations; it has %u",
                          who, failed[3], failed[2]);
    }
    return 0;
}

}  // namespace

// The method's callbacks, in the order MethodSlot lists them.
const MethodSlot kSmootherMethod = {"smoother", "the smoother", resolve, workspace_size, facts, fact,
                                    describe_facts, cost, two_parts, split, describe};

}  // namespace trendsplit_internal
