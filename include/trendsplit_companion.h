/* trendsplit_companion.h -- what the tool and the language front ends add to
 * trendsplit(), in its own shared library (libtrendsplit_companion), which
 * uses trendsplit() and the library's own elimination step. In three
 * layers, as zstd's header has them, each section opened by a paragraph of
 * its own:
 *
 * Simple
 *   One request          a method and its settings by name, as users write
 *                        them, checked by the library's rule book: the
 *                        smoother (its weight given, from the dates, or
 *                        chosen by the data; iterated with boost), the
 *                        regression filter, the band-pass filters; a table
 *                        in either layout; their facts and words.
 * Advanced
 *   The whole split      the smoother's table split as every front end asks:
 *                        spans, logarithm, one-sided, missing dates, checks
 *                        before any write, in place, lent workspace; the
 *                        solve with a weight per date.
 *   The rules            what every front end applies to its users' values:
 *                        the smoothing weight, flags, the gaps option, the
 *                        dates' frequency, the words of every status, the
 *                        version.
 *   How sure the trend is
 *                        the smoother's diagonal and measures of fit, the
 *                        weight the data choose, pointwise bands.
 * Experimental
 *   Tuning               how a host cuts a table among threads and lends
 *                        the split its workspace.
 *   The pieces           the one-sided trend, spans, many columns in lanes,
 *                        trendsplit() in a caller's workspace: the layer
 *                        the others are built on, for hosts that build their
 *                        own path. Each keeps its contract within a soname,
 *                        as every entry does; these are the first to change
 *                        when the layers above need it.
 *
 * The statuses, options and limits below are shared by all of them.
 */
#ifndef TRENDSPLIT_COMPANION_H
#define TRENDSPLIT_COMPANION_H

#include "trendsplit.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The statuses of the companion's functions beyond those of trendsplit()
 * (0 to 3), in one list: each entry's contract says which it returns, and
 * trendsplit_describe() words every one of them, and the problems marked
 * "words" that are no status but that no front end words itself. */
enum {
    TRENDSPLIT_BAD_ARGUMENT = 4,      /* an argument is outside its range */
    TRENDSPLIT_NOT_FINITE = 5,        /* a NaN or infinity inside a series' span */
    TRENDSPLIT_NOT_POSITIVE = 6,      /* a value of 0 or less where its logarithm is asked for */
    TRENDSPLIT_BAD_WEIGHT = 7,        /* the weight, as the user gave it, is refused */
    TRENDSPLIT_BAD_FLAG = 8,          /* a flag that is not true or false */
    TRENDSPLIT_UNDETERMINED = 9,      /* a weight of 0 leaves a missing date's trend undetermined */
    TRENDSPLIT_GAPS_ONE_SIDED = 10,   /* the one-sided trend is not computed with gaps */
    TRENDSPLIT_BAD_GAPS = 11,         /* the gaps option is neither "refuse" nor "fill" */
    TRENDSPLIT_FILL_HINT = 12,        /* words: how a front end's fill option fills missing dates */
    TRENDSPLIT_BAD_PERIOD = 13,       /* a period below 2 observations (the gain, the band-pass band) */
    TRENDSPLIT_BAD_DATE_WEIGHT = 14,  /* words: a per-date weight that is negative, infinite or NaN */
    TRENDSPLIT_BAD_LEVEL = 15,        /* a band's level not above 0 and at most TRENDSPLIT_MAX_LEVEL */
    TRENDSPLIT_LIGHT_DATE_WEIGHT = 16, /* words: a per-date weight that makes lambda act past TRENDSPLIT_MAX_WEIGHT */
    TRENDSPLIT_AT_SEARCH_LIMIT = 17,  /* with a result: the weight the data choose is at the search's limit */
    TRENDSPLIT_UNKNOWN_SETTING = 18,  /* a name that is not in the rule book */
    TRENDSPLIT_BAD_SETTING = 19,      /* a value outside the setting's kind or range */
    TRENDSPLIT_OTHER_METHOD = 20,     /* a setting of a method other than the request's */
    TRENDSPLIT_TOO_FEW_ROWS = 21,     /* fewer regression rows or observations than the method needs */
    TRENDSPLIT_COLLINEAR = 22,        /* the regression's terms are collinear: no unique forecast */
    TRENDSPLIT_CONFLICT = 23          /* two settings that do not go together (failed[1], failed[2]) */
};

/* What trendsplit_split() does beyond the trend of the whole span. */
enum {
    TRENDSPLIT_ONE_SIDED = 1, /* the one-sided (real-time) trend */
    TRENDSPLIT_LOG = 2,       /* split ln y: trend in y's units, cycle in log points */
    TRENDSPLIT_GAPS = 4       /* a NaN between values is a missing date, not an error */
};

/* The ways a user gives the weight, for trendsplit_choose_weight(). */
enum {
    TRENDSPLIT_BY_WEIGHT = 1,    /* the weight itself */
    TRENDSPLIT_BY_FREQUENCY = 2, /* observations per year, by the fourth-power rule */
    TRENDSPLIT_BY_CUTOFF = 4     /* a cut-off period, in observations */
};

/* The most observations per year that trendsplit_frequency_weight() takes:
 * the largest whose weight stays within TRENDSPLIT_MAX_WEIGHT. */
#define TRENDSPLIT_MAX_FREQUENCY 3556u

/* The dates at the start of each one-sided span that have no trend (a
 * prefix needs TRENDSPLIT_MIN_COUNT observations): trendsplit_split() and
 * trendsplit_one_sided() write NaN there, as outside the spans and, with
 * TRENDSPLIT_GAPS, in the cycle at a missing date. */
#define TRENDSPLIT_ONE_SIDED_UNVALUED (TRENDSPLIT_MIN_COUNT - 1)

/* ==== Simple: one request, a method and its settings by name ====
 *
 * A request names a method and its settings as users write them (each
 * checked as it is given, by the rule book below), and splits a table of
 * series with them: each column over its own span, in the table's layout,
 * every column checked before anything is written. A front end passes its
 * users' names and values through and reports refusals in
 * trendsplit_request_describe()'s words; a method and its options enter
 * here once, and every front end reaches them.
 *
 * The methods:
 *   "smoother"    the trend of trendsplit(), through trendsplit_split() and
 *                 trendsplit_split_rows(), bit for bit (the default).
 *   "regression"  the regression filter: the trend at date t + h is the
 *                 least-squares forecast of y(t + h) from a constant and
 *                 y(t), ..., y(t - p + 1), fitted over every date where all
 *                 terms exist; the cycle is the forecast's error, y minus
 *                 the trend. The first h + p - 1 dates of each span have
 *                 neither (NaN). With lags 0, no regression: the trend at
 *                 t + h is y(t), the cycle the h-period change. Fitted by
 *                 Householder reflections (in real time Givens rotations)
 *                 on values shifted by the span's first value and scaled
 *                 by a power of two: a backward-stable QR, never the
 *                 normal equations.
 *
 * The rule book: every setting a request takes, in any case, '-' and '_'
 * alike ("one_sided", "One-Sided"):
 *   method     text    "smoother" (default) or "regression", any case
 *   lambda     number or text
 *                      the smoother's weight, 0 to TRENDSPLIT_MAX_WEIGHT;
 *                      by default that of per_year (fourth-power rule), or
 *                      1600. "gcv" or "reml": each column's own, that
 *                      trendsplit_choose_lambda() finds on its span (the
 *                      two-sided search, with log and gaps as given), then
 *                      its split under it, bit for bit one
 *                      trendsplit_split() call; its facts "lambda" and
 *                      "at_limit" (1 at the search's limit, a result to be
 *                      said). Not with boost
 *   per_year   whole   the dates' observations per year (trendsplit_
 *                      dates_per_year()), 0 to TRENDSPLIT_MAX_FREQUENCY; 0,
 *                      the default, for unknown: then quarterly is assumed
 *   log        flag    split ln y: the trend in y's units, the cycle in log
 *                      points, 100 (ln y - ln trend)
 *   one_sided  flag    real time: each date's trend from the data up to it
 *                      (the regression refitted at every date)
 *   gaps       text    "refuse" (default) or "fill": a NaN between values is
 *                      a missing date; the regression drops every row that
 *                      uses one, and its dates stay NaN
 *   horizon    whole   the regression's h, 1 to TRENDSPLIT_MAX_HORIZON; by
 *                      default 2 per_year (8 when per_year is unknown)
 *   lags       whole   the regression's p, 0 to TRENDSPLIT_MAX_LAGS; by
 *                      default per_year (4 when per_year is unknown)
 *   boost      whole or text
 *                      the smoother iterated on its own cycle (the boosted
 *                      trend): c(m) = (I - S) c(m - 1), the trend y - c(m),
 *                      after m passes (1 to TRENDSPLIT_MAX_PASSES; 1 is the
 *                      plain smoother, bit for bit), or "bic" (m minimises
 *                      c(m)'c(m) / c(1)'c(1) + ln(n) tr(B_m) / tr(I - S)
 *                      over 1 .. max_iterations, the smallest such m, the
 *                      traces exact from the eigenvalues of D'D) or "adf"
 *                      (the first m at which an augmented Dickey-Fuller
 *                      test with a constant, its lags by BIC, rejects a
 *                      unit root in c(m) at boost_level). Not with
 *                      one_sided; a fixed m through missing dates (each
 *                      pass trendsplit_weighted(), weight 0 there), the
 *                      rules not.
 *   boost_level number 0.01, 0.05 (default) or 0.1
 *   max_iterations whole
 *                      the most passes "bic" and "adf" try, 1 to
 *                      TRENDSPLIT_MAX_PASSES (default 100)
 * A setting of one method given to a request for another is refused when
 * the request splits (the order of the settings does not matter).
 */

/* The largest horizon and number of lags the regression filter takes. */
#define TRENDSPLIT_MAX_HORIZON 100000u
#define TRENDSPLIT_MAX_LAGS 1000u

/* The most passes of the iterated smoother. */
#define TRENDSPLIT_MAX_PASSES 1000u

/* The most leads and lags of the fixed band-pass filters. */
#define TRENDSPLIT_MAX_LEADS 100000u

/* Failure words trendsplit_request_split() fills: the column, the row or
 * the count concerned, and for TRENDSPLIT_TOO_FEW_ROWS the rows needed. */
#define TRENDSPLIT_FAILURE_WORDS 4u

typedef struct trendsplit_request trendsplit_request;

/* trendsplit_request *trendsplit_request_create(void);
 * void trendsplit_request_free(trendsplit_request *request);
 *
 * A request with every setting at its default (the smoother), or NULL when
 * memory is short; freed by trendsplit_request_free() (NULL is allowed). A
 * request is only read while it splits: threads may share one.
 */
TRENDSPLIT_EXPORT trendsplit_request *TRENDSPLIT_CALL trendsplit_request_create(void) TRENDSPLIT_NOEXCEPT;
TRENDSPLIT_EXPORT void TRENDSPLIT_CALL trendsplit_request_free(trendsplit_request *request) TRENDSPLIT_NOEXCEPT;

/* int32_t trendsplit_request_set(trendsplit_request *request,
 *                                const char *name, double value);
 * int32_t trendsplit_request_set_text(trendsplit_request *request,
 *                                     const char *name, const char *text);
 *
 * Sets a number (a whole, a flag as 1 or 0, a number) or a text (method,
 * gaps) by the rule book's name. A setting given twice keeps the last.
 *
 * Status
 *   TRENDSPLIT_OK (0)                 set.
 *   TRENDSPLIT_UNKNOWN_SETTING (18)   the name is not in the rule book.
 *   TRENDSPLIT_BAD_SETTING (19)       the value is not of the setting's kind
 *                                     or outside its range (a number for a
 *                                     text, a text for a number).
 *   TRENDSPLIT_BAD_ARGUMENT (4)       request or name is NULL.
 * On a refusal the request is as it was, and remembers the name and value
 * for trendsplit_request_describe().
 */
TRENDSPLIT_EXPORT int32_t TRENDSPLIT_CALL trendsplit_request_set(trendsplit_request *request, const char *name,
                                                                 double value) TRENDSPLIT_NOEXCEPT;
TRENDSPLIT_EXPORT int32_t TRENDSPLIT_CALL trendsplit_request_set_text(trendsplit_request *request,
                                                                      const char *name,
                                                                      const char *text) TRENDSPLIT_NOEXCEPT;

/* const char *trendsplit_request_method(const trendsplit_request *request);
 *
 * The name of the request's method as the rule book spells it
 * ("smoother", "regression"), static text; NULL for a NULL request.
 */
TRENDSPLIT_EXPORT const char *TRENDSPLIT_CALL trendsplit_request_method(
    const trendsplit_request *request) TRENDSPLIT_NOEXCEPT;

/* uint32_t trendsplit_request_setting_named(const char *name);
 *
 * The index in the rule book (as trendsplit_request_setting() counts) of
 * the setting that a name as a user writes it means: any case, '-' as
 * '_' ("Boost-Level" is boost_level). UINT32_MAX when it means none, and
 * for NULL.
 */
TRENDSPLIT_EXPORT uint32_t TRENDSPLIT_CALL trendsplit_request_setting_named(const char *name) TRENDSPLIT_NOEXCEPT;

/* const char *trendsplit_request_setting(uint32_t index, uint32_t field);
 *
 * The rule book, for a front end that builds its options from it: of
 * setting index (0, 1, ...), field 0 its name, 1 its kind ("number",
 * "whole", "flag", "text", or a number or text: "weight", "passes",
 * "level", "periods"), 2 the method it belongs to (NULL for every
 * method), 3 a line of help. NULL past the last setting or field. Static
 * text.
 */
TRENDSPLIT_EXPORT const char *TRENDSPLIT_CALL trendsplit_request_setting(uint32_t index,
                                                                         uint32_t field) TRENDSPLIT_NOEXCEPT;

/* int32_t trendsplit_request_split(const trendsplit_request *request,
 *                                  const double *table, uint32_t rows,
 *                                  uint32_t columns, uint64_t stride,
 *                                  double *trend, double *cycle,
 *                                  double *irregular, double *facts,
 *                                  uint32_t *first, uint32_t *end,
 *                                  double *workspace,
 *                                  uint64_t workspace_size,
 *                                  uint32_t *failed);
 *
 * Splits each column of the table by the request's method. With no rows or
 * no columns it checks the request alone (TRENDSPLIT_OTHER_METHOD or OK;
 * table and the outputs may then be NULL).
 *
 * Arguments
 *   table        rows x columns values: with stride 0 the columns one after
 *                the other (column c at table[c * rows]), otherwise the
 *                series side by side, value i of column c at
 *                table[i * stride + c] (stride at least columns). Only read.
 *   trend, cycle receive the parts in the table's layout, NaN outside each
 *                span and at the dates the method leaves empty. Either may
 *                be NULL; neither may overlap the table or the other.
 *   irregular    NULL, or receives a third part alike: what the band-pass
 *                filters leave between the trend and the cycle, the
 *                periods shorter than the band (trend + cycle + irregular
 *                = y; with log, in log points as the cycle, ln trend +
 *                (cycle + irregular) / 100 = ln y), when
 *                trendsplit_request_parts() is 3; otherwise 0 at
 *                each date the method gives a part. It may overlap no
 *                other array.
 *   facts        NULL, or columns * trendsplit_request_facts(request)
 *                doubles: each column's facts one after the other (the
 *                iterated smoother's passes, rule and path).
 *   first, end   receive each column's span: columns values each.
 *   workspace    NULL, or workspace_size doubles the call uses instead of
 *                obtaining memory when it holds
 *                trendsplit_request_workspace_size() for the same request
 *                and shape.
 *   failed       TRENDSPLIT_FAILURE_WORDS values, or NULL: on a status
 *                other than OK, the column (failed[0]), the row concerned
 *                (failed[1]: of a NaN, infinity or value not above 0; for
 *                TRENDSPLIT_TOO_SHORT and _TOO_FEW_ROWS the values in the
 *                column), and for TRENDSPLIT_TOO_FEW_ROWS the regression
 *                rows it gives (failed[2]) and those needed (failed[3]).
 *
 * Status (words by trendsplit_request_describe())
 *   TRENDSPLIT_OK (0)                 the outputs hold the parts.
 *   TRENDSPLIT_OTHER_METHOD (20)      a setting of another method was given;
 *   TRENDSPLIT_BAD_ARGUMENT (4)       a NULL request, table, first or end,
 *                                     outputs that overlap, stride below
 *                                     columns, a table beyond SIZE_MAX bytes;
 *   TRENDSPLIT_TOO_SHORT (1), _NOT_FINITE (5), _NOT_POSITIVE (6),
 *   _UNDETERMINED (9), _GAPS_ONE_SIDED (10)
 *                                     as trendsplit_split() gives them;
 *   TRENDSPLIT_TOO_FEW_ROWS (21)      a column gives fewer regression rows
 *                                     than lags + 2 (a residual's degree of
 *                                     freedom), or with lags 0 none;
 *   TRENDSPLIT_COLLINEAR (22)         a column's regression terms are
 *                                     collinear (a straight line, a
 *                                     constant): the forecast is not unique;
 *   TRENDSPLIT_CONFLICT (23)          boost with one_sided, or column
 *                                     failed[0] has a missing date under
 *                                     boost (settings failed[1], failed[2]);
 *                                     The outputs are untouched after each.
 *   TRENDSPLIT_NO_MEMORY (2), TRENDSPLIT_ZERO_PIVOT (3)
 *                                     column failed[0] could not be split;
 *                                     the outputs hold no result to use.
 */
TRENDSPLIT_EXPORT int32_t TRENDSPLIT_CALL trendsplit_request_split(const trendsplit_request *request,
                                                                   const double *table, uint32_t rows,
                                                                   uint32_t columns, uint64_t stride,
                                                                   double *trend, double *cycle, double *irregular,
                                                                   double *facts,
                                                                   uint32_t *first,
                                                                   uint32_t *end, double *workspace,
                                                                   uint64_t workspace_size,
                                                                   uint32_t *failed) TRENDSPLIT_NOEXCEPT;

/* uint64_t trendsplit_request_values_a_thread(const trendsplit_request *request);
 *
 * The fewest values of a table worth a thread of their own under this
 * request: TRENDSPLIT_VALUES_A_THREAD for the plain smoother, fewer by what
 * a value costs the request's method (about 40 times for a weight the data
 * choose, 4 for the regression filter, 16 for the full-sample band-pass
 * filter), at least 1; TRENDSPLIT_VALUES_A_THREAD for a NULL request.
 */
TRENDSPLIT_EXPORT uint64_t TRENDSPLIT_CALL trendsplit_request_values_a_thread(const trendsplit_request *request)
    TRENDSPLIT_NOEXCEPT;

/* uint32_t trendsplit_request_parts(const trendsplit_request *request);
 *
 * The parts trendsplit_request_split() splits a series into under this
 * request: 3 (trend, cycle and irregular) for the band-pass filters with a
 * band from above 2 observations, 2 (trend and cycle) for every other
 * request; 0 for a NULL request.
 */
TRENDSPLIT_EXPORT uint32_t TRENDSPLIT_CALL trendsplit_request_parts(const trendsplit_request *request)
    TRENDSPLIT_NOEXCEPT;

/* uint32_t trendsplit_request_facts(const trendsplit_request *request);
 * const char *trendsplit_request_fact(const trendsplit_request *request,
 *                                     uint32_t index);
 *
 * How many facts trendsplit_request_split() reports for each column under
 * this request (0 for a NULL request, and for a method that reports none),
 * and the name of fact `index` (static text; NULL past the last). Under
 * boost: "passes" (m*), "rule" (1 a fixed m, 2 "bic", 3 "adf"), "value"
 * (the criterion or the statistic at m*; NaN for a fixed m), "critical"
 * (the test's critical value at m*, else NaN), "bound_reached" (1 when
 * max_iterations passed without the rule stopping: never a stop), then
 * max_iterations values named "path": the criterion or the statistic after
 * each pass, NaN past the last pass made.
 */
TRENDSPLIT_EXPORT uint32_t TRENDSPLIT_CALL trendsplit_request_facts(const trendsplit_request *request)
    TRENDSPLIT_NOEXCEPT;
TRENDSPLIT_EXPORT const char *TRENDSPLIT_CALL trendsplit_request_fact(const trendsplit_request *request,
                                                                     uint32_t index) TRENDSPLIT_NOEXCEPT;

/* uint32_t trendsplit_request_describe_facts(const trendsplit_request *request,
 *                                            const double *facts,
 *                                            const char *subject,
 *                                            int32_t brief, char *text,
 *                                            uint32_t size);
 *
 * One column's facts (its trendsplit_request_facts() values as
 * trendsplit_request_split() wrote them) in words, naming the series as
 * `subject` (NULL: "the series"): in full for a message ("m = 4 for gdp, by
 * bic: criterion -3.25"), or with brief not 0 for a title ("m = 4 (by
 * bic)"). Writes at most size bytes, always terminated when size
 * is above 0, and returns the length of the whole text; 0, and nothing
 * written, when the request has no facts to word (NULL request or facts
 * included).
 */
TRENDSPLIT_EXPORT uint32_t TRENDSPLIT_CALL trendsplit_request_describe_facts(const trendsplit_request *request,
                                                                             const double *facts,
                                                                             const char *subject, int32_t brief,
                                                                             char *text,
                                                                             uint32_t size) TRENDSPLIT_NOEXCEPT;

/* uint64_t trendsplit_request_workspace_size(const trendsplit_request *request,
 *                                            uint32_t rows, uint32_t columns,
 *                                            uint64_t stride);
 *
 * The doubles of workspace with which trendsplit_request_split() obtains
 * no memory for that request and shape; 0 for a NULL request.
 */
TRENDSPLIT_EXPORT uint64_t TRENDSPLIT_CALL trendsplit_request_workspace_size(const trendsplit_request *request,
                                                                             uint32_t rows, uint32_t columns,
                                                                             uint64_t stride) TRENDSPLIT_NOEXCEPT;

/* uint32_t trendsplit_request_describe(const trendsplit_request *request,
 *                                      int32_t status,
 *                                      const uint32_t *failed,
 *                                      const char *subject,
 *                                      const char *where, double value,
 *                                      char *text, uint32_t size);
 *
 * The words of a request's status: for TRENDSPLIT_OK the method and its
 * settings in use ("the regression filter, horizon 8, lags 4"), for a
 * chart's title or a log; for a setting refused, its name and value as
 * given (subject, where and value unused); for
 * TRENDSPLIT_TOO_FEW_ROWS and _COLLINEAR the method's settings and the
 * numbers in failed; for another status trendsplit_describe()'s words
 * with subject, where and value. Writes as trendsplit_describe() does.
 */
TRENDSPLIT_EXPORT uint32_t TRENDSPLIT_CALL trendsplit_request_describe(const trendsplit_request *request,
                                                                       int32_t status, const uint32_t *failed,
                                                                       const char *subject, const char *where,
                                                                       double value, char *text,
                                                                       uint32_t size) TRENDSPLIT_NOEXCEPT;

/* ==== Advanced: the whole split ====
 *
 * What a front end calls to split a table of series: each column over its
 * own span (leading and trailing NaN are not data), two-sided or one-sided,
 * of the values or of their logarithm, through missing dates on request;
 * every column checked before anything is written, in place safely, with
 * memory lent by the caller where it keeps some (the size queries say how
 * much). trendsplit_split() takes columns one after the other (Fortran
 * order), trendsplit_split_rows() series side by side (C order), both the
 * same bits; trendsplit_weighted() is the solve with a weight per date that
 * missing dates go through.
 */

/* int32_t trendsplit_split(const double *table, uint32_t rows,
 *                          uint32_t columns, double lambda, uint32_t options,
 *                          double *trend, double *cycle, uint32_t *first,
 *                          uint32_t *end, uint32_t *failed,
 *                          double *workspace, uint64_t workspace_size);
 *
 * The whole split that every front end asks for, in one place: each column
 * of the table over its own span (leading and trailing NaN are not data),
 * its trend and cycle, bit for bit one trendsplit() (or
 * trendsplit_one_sided()) call on the span alone. With TRENDSPLIT_LOG, ln y
 * is filtered: the trend comes back as exp of the trend of ln y, in y's
 * units, and the cycle in log points, 100 (ln y - that trend).
 *
 * Arguments
 *   table        columns series of rows values each, laid out as for
 *                trendsplit_spans(). Only read, unless it is an output.
 *   lambda       the weight, used as given (trendsplit_choose_weight()).
 *   options      TRENDSPLIT_ONE_SIDED, TRENDSPLIT_LOG, TRENDSPLIT_GAPS, or'ed,
 *                or 0. With TRENDSPLIT_GAPS a NaN between a column's first
 *                and last value is a missing date: the trend runs through it
 *                (trendsplit_weighted(), weight 0 there) and the cycle is NaN
 *                there; a column without one gives trendsplit()'s bits.
 *   trend, cycle receive rows * columns values each, NaN outside the spans
 *                (and at the first five dates of a one-sided span). Either
 *                may be NULL; with both NULL the call checks the table only.
 *                Either may be table itself, except the trend when the cycle
 *                is asked for too; they may not be the same array.
 *   first, end   receive each column's span (columns values each).
 *   failed       receives, on a status other than OK, the column (failed[0])
 *                and, for TRENDSPLIT_NOT_FINITE and _NOT_POSITIVE, the row
 *                (failed[1]), for TRENDSPLIT_TOO_SHORT the number of values
 *                in that column that are not NaN: two values. May be NULL.
 *   workspace    NULL, or workspace_size doubles that the call may use
 *                instead of obtaining memory:
 *                trendsplit_split_workspace_size(rows, columns, options)
 *                is enough. A host that keeps it from call to call pays no
 *                fresh memory.
 *
 * Every column is checked before anything is written: the spans, then with
 * TRENDSPLIT_LOG every value in them; when an output is the table, the
 * pivots as well.
 *
 * Status and the contents of the outputs on return
 *   TRENDSPLIT_OK (0)            as above.
 *   TRENDSPLIT_TOO_SHORT (1), TRENDSPLIT_NOT_FINITE (5)
 *                                as trendsplit_spans() reports them; the
 *                                outputs are untouched.
 *   TRENDSPLIT_NOT_POSITIVE (6)  with TRENDSPLIT_LOG, a value of 0 or less
 *                                inside a span; the outputs are untouched.
 *   TRENDSPLIT_UNDETERMINED (9)  with TRENDSPLIT_GAPS and lambda 0, column
 *                                failed[0] misses the date failed[1];
 *                                TRENDSPLIT_GAPS_ONE_SIDED (10): with both
 *                                options, a column has a missing date. The
 *                                outputs are untouched.
 *   TRENDSPLIT_BAD_ARGUMENT (4)  a NULL table, first or end, an unknown
 *                                option, outputs that overlap as not allowed
 *                                above, or a table beyond SIZE_MAX bytes;
 *                                nothing is written.
 *   TRENDSPLIT_ZERO_PIVOT (3), TRENDSPLIT_NO_MEMORY (2)
 *                                column failed[0] could not be filtered.
 *                                When an output is the table, a zero pivot
 *                                (of the system with missing dates too) is
 *                                found before anything is written and the
 *                                table is as it was. Otherwise the outputs
 *                                hold no result to use.
 */
TRENDSPLIT_EXPORT int32_t TRENDSPLIT_CALL trendsplit_split(const double *table, uint32_t rows, uint32_t columns,
                                                           double lambda, uint32_t options, double *trend,
                                                           double *cycle, uint32_t *first, uint32_t *end,
                                                           uint32_t *failed, double *workspace,
                                                           uint64_t workspace_size) TRENDSPLIT_NOEXCEPT;

/* uint64_t trendsplit_split_workspace_size(uint32_t rows, uint32_t columns,
 *                                          uint32_t options);
 *
 * The doubles of workspace with which trendsplit_split() obtains no memory
 * for a table of that shape and those options: 0 for no columns, for one
 * column what its filter alone needs, for several
 * TRENDSPLIT_SPLIT_WORKSPACE_PER_ROW * rows (the lanes' factor and
 * right-hand sides).
 */
TRENDSPLIT_EXPORT uint64_t TRENDSPLIT_CALL trendsplit_split_workspace_size(uint32_t rows, uint32_t columns,
                                                                           uint32_t options) TRENDSPLIT_NOEXCEPT;

/* int32_t trendsplit_split_rows(const double *table, uint32_t rows,
 *                               uint32_t columns, uint64_t stride,
 *                               double lambda, uint32_t options,
 *                               double *trend, double *cycle,
 *                               uint32_t *first, uint32_t *end,
 *                               uint32_t *failed, double *workspace,
 *                               uint64_t workspace_size);
 *
 * trendsplit_split() for a table whose series lie side by side, as a 2-D
 * array is kept in C (and numpy's default) order: value i of column c at
 * table[i * stride + c], and so in trend and cycle. Arguments, statuses and
 * results are trendsplit_split()'s, bit for bit, with these differences:
 *   stride       the distance between rows, at least columns (larger for a
 *                block of the columns of a wider table).
 *   workspace    NULL, or workspace_size doubles that the call uses instead
 *                of obtaining memory when it holds
 *                trendsplit_split_rows_workspace_size(rows, columns) or more.
 * The columns are split a block at a time, each block copied into column
 * order in the workspace, so the table is read in the order it lies; every
 * column is checked before anything is written, as by trendsplit_split().
 * TRENDSPLIT_BAD_ARGUMENT also when stride is less than columns or the
 * table would have more than SIZE_MAX bytes.
 */
TRENDSPLIT_EXPORT int32_t TRENDSPLIT_CALL trendsplit_split_rows(const double *table, uint32_t rows, uint32_t columns,
                                                                uint64_t stride, double lambda, uint32_t options,
                                                                double *trend, double *cycle, uint32_t *first,
                                                                uint32_t *end, uint32_t *failed, double *workspace,
                                                                uint64_t workspace_size) TRENDSPLIT_NOEXCEPT;

/* uint64_t trendsplit_split_rows_workspace_size(uint32_t rows,
 *                                               uint32_t columns);
 *
 * The doubles of workspace with which trendsplit_split_rows() obtains no
 * memory for a table of that shape (the outputs both asked for).
 */
TRENDSPLIT_EXPORT uint64_t TRENDSPLIT_CALL trendsplit_split_rows_workspace_size(uint32_t rows,
                                                                                uint32_t columns) TRENDSPLIT_NOEXCEPT;

/* int32_t trendsplit_weighted(const double *series, const double *weights,
 *                             uint32_t count, double lambda, double *output,
 *                             int32_t want_trend, double *workspace,
 *                             uint32_t *failed);
 *
 * The trend when the observations have weights w: the solution of
 *
 *     (W + lambda D'D) tau = W y,   W = diag(w),
 *
 * still pentadiagonal, solved by the library's own elimination, its
 * diagonal lambda (D'D)[i][i] + w[i] where trendsplit()'s holds it + 1: with
 * every weight 1 the result is trendsplit()'s, bit for bit. A weight of 0
 * marks a missing date: its value is not read (it may be NaN) and the trend
 * there is the penalty's interpolation between its neighbours.
 *
 * Arguments
 *   series      count values; a value of weight 0 may be anything.
 *   weights     count finite weights of 0 or more, or NULL for 0 where series
 *               holds NaN and 1 elsewhere. Only their ratios to lambda
 *               matter: the system is solved scaled by the power of two that
 *               brings the largest weight into [1, 2), so that W y does not
 *               overflow (the same bits as unscaled wherever that one
 *               neither overflows nor underflows).
 *   lambda      the weight of the penalty, used as given.
 *   output      receives the trend, or the cycle (series minus trend: NaN
 *               where series is NaN). May be series for the trend only.
 *   workspace   3 * count doubles that the caller keeps, or NULL to obtain
 *               them for the call.
 *   failed      receives the date concerned by a status other than OK (for
 *               TRENDSPLIT_TOO_SHORT, the number of positive weights). May be
 *               NULL.
 *
 * Status and the contents of output on return
 *   TRENDSPLIT_OK (0)            the trend or the cycle.
 *   TRENDSPLIT_TOO_SHORT (1)     count, or the number of positive weights,
 *                                is below 6.
 *   TRENDSPLIT_NO_MEMORY (2)     no workspace could be obtained.
 *   TRENDSPLIT_ZERO_PIVOT (3)    the elimination met a zero pivot; output
 *                                holds a copy of series (unless it is series).
 *   TRENDSPLIT_BAD_ARGUMENT (4)  a NULL pointer; a weight that is negative,
 *                                infinite or NaN (at date *failed); the cycle
 *                                asked for in place.
 *   TRENDSPLIT_NOT_FINITE (5)    the value at date *failed has a positive
 *                                weight and is not finite.
 *   TRENDSPLIT_UNDETERMINED (9)  lambda is 0 and date *failed has weight 0:
 *                                nothing determines its trend.
 *   TRENDSPLIT_BAD_WEIGHT (7)    the smallest positive weight (at date
 *                                *failed) is below 1 and lambda divided by
 *                                it is above TRENDSPLIT_MAX_WEIGHT: with
 *                                every weight w the system is the plain one
 *                                with lambda / w, and past that limit the
 *                                trend has no digits left
 *                                (trendsplit_describe() words it as
 *                                TRENDSPLIT_LIGHT_DATE_WEIGHT).
 *   On every status but OK and ZERO_PIVOT output is untouched.
 */
TRENDSPLIT_EXPORT int32_t TRENDSPLIT_CALL trendsplit_weighted(const double *series, const double *weights,
                                                              uint32_t count, double lambda, double *output,
                                                              int32_t want_trend, double *workspace,
                                                              uint32_t *failed) TRENDSPLIT_NOEXCEPT;

/* ==== Advanced: the rules every front end applies ====
 *
 * Each front end takes its users' values in its own types and hands them
 * to these rules, so that every front end accepts the same inputs, refuses
 * the same ones in the same words, and gives the same bits: the smoothing
 * weight from what the user gave (the weight itself, a sampling frequency,
 * a cut-off period, or the series' own frequency) and its limits, the
 * filter's gain, what a flag and the gaps option may be, the words of every
 * status and problem, and the library's version.
 */

/* int32_t trendsplit_choose_weight(uint32_t given, double weight,
 *                                  double per_year, double cutoff_period,
 *                                  double series_per_year, const char *names,
 *                                  double *lambda, char *message,
 *                                  uint32_t message_size);
 *
 * The one rule by which every front end turns what the user gave into the
 * smoothing weight. `given` says which of the three ways were used
 * (TRENDSPLIT_BY_WEIGHT, _BY_FREQUENCY, _BY_CUTOFF, or'ed); at most one may
 * be. The values of the others are not read.
 *   weight           used as given.
 *   per_year         observations per year, any whole number from 1 to
 *                    TRENDSPLIT_MAX_FREQUENCY (4.0 is 4):
 *                    trendsplit_frequency_weight().
 *   cutoff_period    a finite period of at least 2 observations:
 *                    trendsplit_cutoff_weight().
 *   series_per_year  when nothing is given: the series' own observations per
 *                    year where the front end knows them (a regular time
 *                    index), else 0. Nothing given and 0 gives 1600, the
 *                    usual weight for quarterly data.
 * The weight chosen must pass trendsplit_weight_problem().
 *
 * names    the front end's names of the three ways, "weight,frequency,cutoff"
 *          (for the messages), or NULL for "lambda,frequency,cutoff_period".
 * lambda   receives the weight on TRENDSPLIT_OK; untouched otherwise.
 * message  receives, on TRENDSPLIT_BAD_WEIGHT, the reason in words ("lamb =
 *          -1 is negative; the weight must be ..."), cut to message_size
 *          bytes with its terminating zero. On TRENDSPLIT_OK it receives ""
 *          or a warning for the front end to show: the weight was chosen
 *          from series_per_year and leaves fewer than 8 significant digits
 *          of the trend (the system's condition grows as 1 + 16 lambda),
 *          and the warning names the cut-off option. May be NULL when
 *          message_size is 0.
 *
 * Status: TRENDSPLIT_OK (0) or TRENDSPLIT_BAD_WEIGHT (7), which is also the
 * answer to a NULL lambda or an unknown bit in `given`.
 */
TRENDSPLIT_EXPORT int32_t TRENDSPLIT_CALL trendsplit_choose_weight(uint32_t given, double weight, double per_year,
                                                                   double cutoff_period, double series_per_year,
                                                                   const char *names, double *lambda, char *message,
                                                                   uint32_t message_size) TRENDSPLIT_NOEXCEPT;

/* const char *trendsplit_weight_problem(double lambda);
 *
 * The rule for weights that the tool and every language front end apply:
 * a weight is accepted when it is a finite number from 0 to
 * TRENDSPLIT_MAX_WEIGHT. Returns NULL for an accepted weight; otherwise a
 * static text that says what is wrong with it, to follow the weight in a
 * message ("lambda = -1 is negative; the weight must be ...").
 */
TRENDSPLIT_EXPORT const char *TRENDSPLIT_CALL trendsplit_weight_problem(double lambda) TRENDSPLIT_NOEXCEPT;

/* double trendsplit_frequency_weight(uint32_t per_year);
 *
 * The weight for per_year observations a year by the fourth-power rule,
 * lambda = 1600 * (per_year / 4)^4: 1 -> 6.25, 4 -> 1600, 12 -> 129600.
 * NaN when per_year is not from 1 to TRENDSPLIT_MAX_FREQUENCY.
 */
TRENDSPLIT_EXPORT double TRENDSPLIT_CALL trendsplit_frequency_weight(uint32_t per_year) TRENDSPLIT_NOEXCEPT;

/* double trendsplit_dates_per_year(const int32_t *years,
 *                                  const int32_t *months,
 *                                  const int32_t *days, uint32_t count);
 *
 * The date rule: the observations a year that a series' dates show, for
 * trendsplit_choose_weight()'s series_per_year, from their spacing on the
 * (proleptic Gregorian) calendar. The dates are given as count years,
 * months (1-12) and days (1-31), in the series' order:
 *   1    each date twelve months after the one before (1959, 1960, ...)
 *   4    each three months after (a quarter: its first month, its last, or
 *        any day about the same place in each)
 *   12   each one month after (1959-01, 1959-01-01, month ends, the last
 *        business day of each month)
 *   52   each seven days after
 *   260  business days: each the next weekday, across a weekend from a
 *        Friday (five a week)
 *   0    anything else: dates of other or uneven spacing, days one after
 *        another (no rule), fewer than two dates, a date that does not
 *        exist, or a NULL array.
 * "About the same place" is within four days of the month's start, or of
 * its end, for every date. The front ends give their dates as they know
 * them: a year is its first day, a quarter or a month its first day.
 */
TRENDSPLIT_EXPORT double TRENDSPLIT_CALL trendsplit_dates_per_year(const int32_t *years, const int32_t *months,
                                                                   const int32_t *days,
                                                                   uint32_t count) TRENDSPLIT_NOEXCEPT;

/* int32_t trendsplit_date_of_text(const char *text, uint32_t length,
 *                                 int32_t *year, int32_t *month,
 *                                 int32_t *day);
 *
 * The date a label's text names, as every front end reads labels (a CSV
 * file's first column, a data frame's column of texts): 1995 (a year),
 * 1995Q2, 1995-Q2, 1995 Q2 or 1995q2 (a quarter), 1995M04 or 1995-04 (a
 * month), 1995-04-17 or 1995/04/17 (a day). Returns its form, 1 (a year),
 * 4 (a quarter), 12 (a month) or 365 (a day), with year, month (a
 * quarter's first; 0 for a year) and day (0 but for a day) written where
 * not NULL; 0 for any other text, with nothing written. The text need not
 * be terminated: `length` bytes are read.
 */
TRENDSPLIT_EXPORT int32_t TRENDSPLIT_CALL trendsplit_date_of_text(const char *text, uint32_t length,
                                                                 int32_t *year, int32_t *month,
                                                                 int32_t *day) TRENDSPLIT_NOEXCEPT;

/* double trendsplit_labels_per_year(const char *const *labels,
 *                                   const uint32_t *lengths,
 *                                   uint32_t count);
 *
 * The date rule on a series' labels, in the series' order: each a date of
 * one form by trendsplit_date_of_text() (lengths[k] bytes of labels[k]),
 * then trendsplit_dates_per_year() on them, a year, a quarter or a month
 * standing for its first day: 1, 4, 12, 52 or 260. 0 when a label is no
 * date, the forms differ, fewer than two, NULL arrays, or memory is short.
 */
TRENDSPLIT_EXPORT double TRENDSPLIT_CALL trendsplit_labels_per_year(const char *const *labels, const uint32_t *lengths,
                                                                   uint32_t count) TRENDSPLIT_NOEXCEPT;

/* int32_t trendsplit_names_time_axis(const char *name);
 *
 * 1 when a column's name says that it holds the dates, in any case: year,
 * date, time, t, period, quarter, month, week, day or yr (so that an
 * integer column named year is the labels, not a series, in every front
 * end that reads a table with a header); 0 otherwise and for NULL.
 */
TRENDSPLIT_EXPORT int32_t TRENDSPLIT_CALL trendsplit_names_time_axis(const char *name) TRENDSPLIT_NOEXCEPT;

/* double trendsplit_cutoff_weight(double period);
 *
 * The weight whose filter passes half of a cycle of `period` observations
 * into the trend and half into the cycle: the gain of the infinite-sample
 * filter, 1 / (1 + 4 lambda (1 - cos(2 pi / period))^2), is 1/2 there, so
 *
 *     lambda = 1 / (4 (1 - cos(2 pi / period))^2).
 *
 * Cycles longer than the period go mostly to the trend, shorter ones to the
 * cycle. 40 quarters give about 1649, close to the usual 1600. NaN when
 * period is not a finite number of at least 2 (the shortest cycle that
 * equally spaced data show); the result is subject to
 * trendsplit_weight_problem() like any other weight.
 */
TRENDSPLIT_EXPORT double TRENDSPLIT_CALL trendsplit_cutoff_weight(double period) TRENDSPLIT_NOEXCEPT;

/* double trendsplit_trend_gain(double period, double lambda);
 *
 * The gain of the trend at a cycle of `period` observations: the share of
 * its amplitude that the infinite-sample filter under `lambda` passes into
 * the trend, 1 / (1 + 4 lambda (1 - cos(2 pi / period))^2); the cycle's
 * gain is 1 minus it. A finite series is filtered a little differently near
 * its ends. 1 for an infinite period; NaN for a period below 2.
 */
TRENDSPLIT_EXPORT double TRENDSPLIT_CALL trendsplit_trend_gain(double period, double lambda) TRENDSPLIT_NOEXCEPT;

/* int32_t trendsplit_flag(double value);
 *
 * The rule for flags given as numbers: 1 for exactly 1, 0 for exactly 0
 * (or -0), -1 for anything else (NaN, 2, 0.5). A front end takes its own
 * language's true and false, these numbers, and nothing else; it refuses
 * the rest with trendsplit_describe(TRENDSPLIT_BAD_FLAG, name, ...).
 */
TRENDSPLIT_EXPORT int32_t TRENDSPLIT_CALL trendsplit_flag(double value) TRENDSPLIT_NOEXCEPT;

/* int32_t trendsplit_option(uint32_t option, double value);
 *
 * The bit of trendsplit_split()'s options that an on/off option given as a
 * number stands for, by the rule for flags: `option` (TRENDSPLIT_ONE_SIDED
 * or TRENDSPLIT_LOG) for exactly 1, 0 for exactly 0 (or -0), -1 for any
 * other value or option. A front end ors the bits it gets from here and
 * from trendsplit_gaps() into the options it passes, and refuses a -1 with
 * trendsplit_describe(TRENDSPLIT_BAD_FLAG, name, ...).
 */
TRENDSPLIT_EXPORT int32_t TRENDSPLIT_CALL trendsplit_option(uint32_t option, double value) TRENDSPLIT_NOEXCEPT;

/* int32_t trendsplit_gaps(const char *text);
 *
 * The rule for the gaps option as users write it: "refuse" (a NaN between
 * values is an error, the default) gives 0, "fill" (the trend runs through
 * missing dates) gives TRENDSPLIT_GAPS, anything else -1, to be refused with
 * trendsplit_describe(TRENDSPLIT_BAD_GAPS, name, ...).
 */
TRENDSPLIT_EXPORT int32_t TRENDSPLIT_CALL trendsplit_gaps(const char *text) TRENDSPLIT_NOEXCEPT;

/* int32_t trendsplit_criterion(const char *name);
 *
 * The rule for naming a criterion by which the data choose the weight, in
 * the weight's place: "gcv" (generalised cross-validation) gives
 * TRENDSPLIT_GCV and "reml" (the restricted likelihood) TRENDSPLIT_REML, in
 * any case ("GCV", "Reml"); anything else, NULL included, 0: a front end
 * then reads the weight as a number or refuses it with
 * trendsplit_describe(TRENDSPLIT_BAD_WEIGHT, name, ...).
 */
TRENDSPLIT_EXPORT int32_t TRENDSPLIT_CALL trendsplit_criterion(const char *name) TRENDSPLIT_NOEXCEPT;

/* uint32_t trendsplit_describe(int32_t problem, const char *subject,
 *                              const char *where, double value, char *text,
 *                              uint32_t size);
 *
 * The words in which every front end reports a status or problem. subject
 * names the series or option ("column 'gdp'"; NULL: "the series"), where
 * names the date in the front end's terms ("index '1960Q3'"; NULL: "a
 * date"), and value is the number concerned, written in its shortest form
 * that reads back to the same double (NaN, Inf, -Inf):
 *   TRENDSPLIT_TOO_SHORT      SUBJECT has VALUE observations; at least 6 are
 *                             needed
 *   TRENDSPLIT_NO_MEMORY      SUBJECT: not enough memory for the work arrays
 *   TRENDSPLIT_ZERO_PIVOT     the weight VALUE makes the system singular ...
 *   TRENDSPLIT_NOT_FINITE     SUBJECT has VALUE at WHERE, inside its values ...
 *                             (without WHERE: SUBJECT is VALUE inside ...)
 *   TRENDSPLIT_NOT_POSITIVE   SUBJECT at WHERE: VALUE is not above 0; ...
 *   TRENDSPLIT_BAD_WEIGHT     SUBJECT must be a real number
 *   TRENDSPLIT_BAD_FLAG       SUBJECT must be true or false (or 1 or 0)
 *   TRENDSPLIT_BAD_ARGUMENT   SUBJECT: an argument is outside its range
 *   TRENDSPLIT_UNDETERMINED   SUBJECT is missing at WHERE, and a weight of 0 ...
 *   TRENDSPLIT_GAPS_ONE_SIDED SUBJECT has missing dates; the one-sided ...
 *   TRENDSPLIT_BAD_GAPS       SUBJECT must be "refuse" or "fill"
 *   TRENDSPLIT_FILL_HINT      SUBJECT fills them as missing dates (a front
 *                             end adds it, with its fill option as SUBJECT,
 *                             after "; " to the words of a NaN refused as
 *                             TRENDSPLIT_NOT_FINITE)
 *   TRENDSPLIT_BAD_PERIOD     SUBJECT: each period must be at least 2
 *                             observations, the shortest cycle equally
 *                             spaced data show; got VALUE
 *   TRENDSPLIT_BAD_DATE_WEIGHT SUBJECT must be finite numbers of 0 or more;
 *                             WHERE holds VALUE
 *   TRENDSPLIT_BAD_LEVEL      SUBJECT must be above 0 and at most 0.999999;
 *                             got VALUE
 *   TRENDSPLIT_LIGHT_DATE_WEIGHT SUBJECT: the weight VALUE at WHERE is too
 *                             light: lambda divided by it is above 1e15, ...
 *                             (VALUE the date's weight, as
 *                             trendsplit_weighted() refuses it)
 * Writes at most size bytes with the terminating zero (text may be NULL when
 * size is 0) and returns the length of the whole text, as snprintf does.
 */
TRENDSPLIT_EXPORT uint32_t TRENDSPLIT_CALL trendsplit_describe(int32_t problem, const char *subject,
                                                               const char *where, double value, char *text,
                                                               uint32_t size) TRENDSPLIT_NOEXCEPT;

/* const char *trendsplit_version(void);
 *
 * The version of the headers this library was built from,
 * TRENDSPLIT_VERSION_STRING ("1.1.0"), as static text. A front end that
 * loads the library at run time compares it with its own.
 */
TRENDSPLIT_EXPORT const char *TRENDSPLIT_CALL trendsplit_version(void) TRENDSPLIT_NOEXCEPT;

/* ==== Advanced: how sure the trend is ====
 *
 * With A = W + lambda D'D (W = I without gaps or weights) the trend is
 * A^-1 W y, and the smoother S = A^-1 W. Its diagonal, the diagonal of A^-1
 * weighted, follows in linear time from the banded factor that gives the
 * trend (the entries of A^-1 within its band, from the last row up), and
 * ln det A from the factor's pivots. From them:
 *
 *   tr S = sum w[i] (A^-1)[i][i]     the trend's effective degrees of freedom
 *   GCV  = m RSS / (m - tr S)^2      generalised cross-validation, m the
 *                                    dates of positive weight, RSS the
 *                                    weighted squared cycle
 *   sigma^2 = (RSS + lambda sum (D tau)^2) / (m - 2)
 *   REML = (m - 2) ln sigma^2 + ln det A - (n - 2) ln lambda
 *
 * REML is -2 times the restricted log-likelihood, up to a constant, of the
 * state-space form of the method: y = tau + cycle, the cycle white noise of
 * variance sigma^2 / w[i], the trend's second differences white noise of
 * variance sigma^2 / lambda, its level and slope at the start unknown
 * (diffuse); sigma^2 above is its estimate. In that form the trend's
 * posterior variance is sigma^2 (A^-1)[i][i], and a pointwise band at level
 * L is trend +- z sigma sqrt((A^-1)[i][i]), z the normal quantile at
 * (1 + L) / 2. The one-sided trend at t is the last value of the trend of
 * y[0..t]: its variance factor is the last diagonal element of that
 * prefix's inverse, 1 / the prefix's last pivot.
 *
 * Accuracy: the diagonal is formed from the same factor as the trend and
 * keeps about as many digits, 16 - log10(lambda) (measured against a dense
 * extended-precision inverse: within 8 eps (1 + 16 lambda) relative).
 * Logarithms, exponentials and the normal quantile here are computed from
 * the four operations alone, so every output has the same bits on every
 * platform, the chosen weight included.
 */

/* Where trendsplit_smoother() and trendsplit_choose_lambda() put each
 * measure in their array of TRENDSPLIT_MEASURES doubles. */
enum {
    TRENDSPLIT_MEASURE_OBSERVED = 0, /* m: dates of positive weight */
    TRENDSPLIT_MEASURE_RSS = 1,      /* sum of w (y - trend)^2 over them */
    TRENDSPLIT_MEASURE_TRACE = 2,    /* tr S */
    TRENDSPLIT_MEASURE_LOG_DET = 3,  /* ln det A */
    TRENDSPLIT_MEASURE_SCALE = 4,    /* sigma^2 */
    TRENDSPLIT_MEASURE_GCV = 5,      /* GCV; infinite or NaN where m = tr S */
    TRENDSPLIT_MEASURE_REML = 6,     /* REML; NaN for lambda = 0, -infinity where sigma^2 = 0 */
    TRENDSPLIT_MEASURES = 7
};

/* The criteria trendsplit_choose_lambda() minimises. */
enum { TRENDSPLIT_GCV = 1, TRENDSPLIT_REML = 2 };

/* The highest level a band may have: beyond it the normal quantile loses
 * digits. */
#define TRENDSPLIT_MAX_LEVEL 0.999999

/* uint64_t trendsplit_smoother_workspace_size(uint32_t count);
 *
 * Doubles of workspace with which trendsplit_smoother(), trendsplit_bands()
 * and trendsplit_choose_lambda() obtain no memory of their own: 4 * count,
 * or 0 when count is 5 or less.
 */
TRENDSPLIT_EXPORT uint64_t TRENDSPLIT_CALL trendsplit_smoother_workspace_size(uint32_t count) TRENDSPLIT_NOEXCEPT;

/* int32_t trendsplit_smoother(const double *series, const double *weights,
 *                             uint32_t count, double lambda,
 *                             uint32_t options, double *trend,
 *                             double *variance, double *measures,
 *                             double *workspace, uint64_t workspace_size,
 *                             uint32_t *failed);
 *
 * The trend of one series with its variance factors and measures of fit.
 *
 * Arguments
 *   series, weights, count  as for trendsplit_weighted(): weights NULL
 *                 weighs every date 1, or with TRENDSPLIT_GAPS 0 at a NaN.
 *                 Without weights or TRENDSPLIT_GAPS every value must be
 *                 finite. Only read.
 *   lambda        the smoothing weight, from 0 to TRENDSPLIT_MAX_WEIGHT.
 *   options       TRENDSPLIT_GAPS, TRENDSPLIT_ONE_SIDED, or'ed, or 0.
 *                 TRENDSPLIT_ONE_SIDED: the one-sided trend and each
 *                 prefix's variance factor (every weight must be 1).
 *   trend         receives count values, the trend of trendsplit_weighted()
 *                 (of trendsplit() with every weight 1), or of
 *                 trendsplit_one_sided(), bit for bit. May be NULL, or
 *                 series itself.
 *   variance      receives count values, (A^-1)[i][i], or for the
 *                 one-sided trend each prefix's last diagonal element
 *                 (NaN at the first TRENDSPLIT_ONE_SIDED_UNVALUED dates).
 *                 May be NULL, or series itself (not trend).
 *   measures      receives TRENDSPLIT_MEASURES values of the two-sided fit
 *                 (see the enum above). May be NULL.
 *   workspace     trendsplit_smoother_workspace_size(count) doubles, kept
 *                 by the caller, or NULL (or too small): then obtained.
 *   failed        receives the date of a refusal (for TOO_SHORT the count
 *                 of observed dates), else 0. May be NULL.
 *
 * Status
 *   TRENDSPLIT_OK (0)             every output asked for is written.
 *   TRENDSPLIT_TOO_SHORT (1)      count or the observed dates below 6.
 *   TRENDSPLIT_NO_MEMORY (2)      the workspace could not be obtained.
 *   TRENDSPLIT_ZERO_PIVOT (3)     the system is singular at this weight.
 *   TRENDSPLIT_BAD_ARGUMENT (4)   series NULL, an unknown option, lambda
 *                                 outside 0 .. TRENDSPLIT_MAX_WEIGHT, a
 *                                 weight negative, infinite or NaN, or
 *                                 weights other than 1 with the one-sided
 *                                 trend.
 *   TRENDSPLIT_NOT_FINITE (5)     a value that counts is not finite.
 *   TRENDSPLIT_BAD_WEIGHT (7), TRENDSPLIT_UNDETERMINED (9)
 *                                 as trendsplit_weighted().
 *   TRENDSPLIT_GAPS_ONE_SIDED (10) a missing date with the one-sided trend.
 * On a refusal (every status but 2 and 3) the outputs are untouched; after
 * 2 or 3 their contents mean nothing.
 */
TRENDSPLIT_EXPORT int32_t TRENDSPLIT_CALL trendsplit_smoother(const double *series, const double *weights,
                                                              uint32_t count, double lambda, uint32_t options,
                                                              double *trend, double *variance, double *measures,
                                                              double *workspace, uint64_t workspace_size,
                                                              uint32_t *failed) TRENDSPLIT_NOEXCEPT;

/* int32_t trendsplit_bands(const double *series, const double *weights,
 *                          uint32_t count, double lambda, uint32_t options,
 *                          double level, double *lower, double *upper,
 *                          double *workspace, uint64_t workspace_size,
 *                          uint32_t *failed);
 *
 * Pointwise bands of the trend at `level` (above 0, at most
 * TRENDSPLIT_MAX_LEVEL): lower and upper (count values each, apart from
 * each other; either may be series itself) receive trend -+ (z sigma)
 * sqrt(variance factor), with trend, factor and
 * sigma^2 those of trendsplit_smoother() under the same arguments (for the
 * one-sided trend, sigma^2 is the two-sided fit's). Statuses as there,
 * checked first; then a level out of range is TRENDSPLIT_BAD_LEVEL, lower
 * and upper NULL or the same array TRENDSPLIT_BAD_ARGUMENT.
 */
TRENDSPLIT_EXPORT int32_t TRENDSPLIT_CALL trendsplit_bands(const double *series, const double *weights,
                                                           uint32_t count, double lambda, uint32_t options,
                                                           double level, double *lower, double *upper,
                                                           double *workspace, uint64_t workspace_size,
                                                           uint32_t *failed) TRENDSPLIT_NOEXCEPT;

/* int32_t trendsplit_split_bands(const double *table, uint32_t rows,
 *                                uint32_t columns, double lambda,
 *                                uint32_t options, double level,
 *                                double *lower, double *upper,
 *                                uint32_t *first, uint32_t *end,
 *                                uint32_t *failed, double *workspace,
 *                                uint64_t workspace_size);
 *
 * The bands of every column of a table, as trendsplit_bands() gives them
 * for the column's span, bit for bit (NaN outside it), with the table,
 * first, end and failed as for trendsplit_split() (columns one after the
 * other) and options TRENDSPLIT_ONE_SIDED and TRENDSPLIT_GAPS. The trends
 * run in the lanes where columns share a length, and the diagonal, which
 * depends on lambda and the length alone, is formed once for each run of
 * columns of one length: bands for a table cost about its split. lambda
 * from 0 to TRENDSPLIT_MAX_WEIGHT. Every column is checked before anything
 * is written (trendsplit_split()'s statuses), then the level
 * (TRENDSPLIT_BAD_LEVEL); lower and upper NULL, the same array or the table
 * is TRENDSPLIT_BAD_ARGUMENT; a column's own refusal later (a singular
 * system) names it in failed[0], the columns before it written. workspace:
 * trendsplit_split_bands_workspace_size(rows, columns, options) doubles
 * the caller keeps, or NULL (or too small): then obtained for the call.
 */
TRENDSPLIT_EXPORT int32_t TRENDSPLIT_CALL trendsplit_split_bands(const double *table, uint32_t rows,
                                                                 uint32_t columns, double lambda, uint32_t options,
                                                                 double level, double *lower, double *upper,
                                                                 uint32_t *first, uint32_t *end, uint32_t *failed,
                                                                 double *workspace,
                                                                 uint64_t workspace_size) TRENDSPLIT_NOEXCEPT;

/* uint64_t trendsplit_split_bands_workspace_size(uint32_t rows,
 *                                                uint32_t columns,
 *                                                uint32_t options);
 *
 * Doubles of workspace with which trendsplit_split_bands() obtains no
 * memory of its own: trendsplit_split_workspace_size()'s and 4 a row.
 */
TRENDSPLIT_EXPORT uint64_t TRENDSPLIT_CALL trendsplit_split_bands_workspace_size(uint32_t rows, uint32_t columns,
                                                                                 uint32_t options) TRENDSPLIT_NOEXCEPT;

/* int32_t trendsplit_choose_lambda(const double *series,
 *                                  const double *weights, uint32_t count,
 *                                  uint32_t options, int32_t criterion,
 *                                  double *lambda, double *measures,
 *                                  double *workspace,
 *                                  uint64_t workspace_size,
 *                                  uint32_t *failed);
 *
 * The weight that minimises `criterion` (TRENDSPLIT_GCV or TRENDSPLIT_REML)
 * for the series, found by a fixed search: the criterion at the 13 weights
 * 2^-4, 2^0, ..., 2^44; where the best of them is an end, on past it in the
 * same steps while the criterion falls, down to 2^-24 or up to 2^48; then
 * 12 golden-section steps on log2 lambda between the neighbours of the best
 * of them; the best weight evaluated wins (ties: the smaller, so a series
 * whose observed dates lie on a straight line, which every weight fits
 * exactly and whose criterion is scored exactly, gets 2^-4). With per-date
 * weights the search runs in units of the heaviest: weights c W give c
 * times the weight of W (exactly, for c a power of two). *lambda receives
 * the weight, measures (may be NULL) its measures; when it is 2^-24 or 2^48
 * times that unit (the criterion still falling there), or would be above
 * TRENDSPLIT_MAX_WEIGHT (then *lambda is TRENDSPLIT_MAX_WEIGHT), the status
 * is TRENDSPLIT_AT_SEARCH_LIMIT, with both written: a result to be said.
 * The same bits on every platform. series, weights, count and failed as
 * for trendsplit_smoother(), with its statuses; workspace:
 * trendsplit_choose_lambda_workspace_size(count) doubles the caller keeps
 * (nothing is then obtained for the call), or the smoother's size (the
 * search's own arrays are then obtained), or NULL; options
 * TRENDSPLIT_GAPS, and TRENDSPLIT_LOG for the weight of ln y's split (a
 * value of 0 or less is TRENDSPLIT_NOT_POSITIVE, *failed its date; the
 * measures are then ln y's); weights the series' own refusals leave out of the
 * search (TRENDSPLIT_BAD_WEIGHT, a singular system) are skipped, and
 * their status returned only when every one is. An unknown
 * criterion, another option or lambda NULL is TRENDSPLIT_BAD_ARGUMENT (the
 * weight of a one-sided split is that of the two-sided one).
 */
TRENDSPLIT_EXPORT int32_t TRENDSPLIT_CALL trendsplit_choose_lambda(const double *series, const double *weights,
                                                                   uint32_t count, uint32_t options,
                                                                   int32_t criterion, double *lambda,
                                                                   double *measures, double *workspace,
                                                                   uint64_t workspace_size,
                                                                   uint32_t *failed) TRENDSPLIT_NOEXCEPT;

/* uint64_t trendsplit_choose_lambda_workspace_size(uint32_t count);
 *
 * Doubles of workspace with which trendsplit_choose_lambda() obtains no
 * memory of its own for a series of `count` dates: 7 a date (0 below
 * TRENDSPLIT_MIN_COUNT). A caller that chooses weights for many series
 * keeps one and lends it to each call, so that no call meets fresh pages.
 */
TRENDSPLIT_EXPORT uint64_t TRENDSPLIT_CALL trendsplit_choose_lambda_workspace_size(uint32_t count) TRENDSPLIT_NOEXCEPT;

/* ==== Experimental: tuning for hosts that cut tables among threads ==== */

/* Doubles of workspace per row of a table with which trendsplit_split()
 * obtains no memory of its own: the lanes' factor and right-hand sides,
 * (5 + lanes) per row for the widest kernel (32 lanes), hold the most. */
#define TRENDSPLIT_SPLIT_WORKSPACE_PER_ROW 37u

/* How a host that splits the columns of a table among threads should cut
 * them, so that no column is left to a lane of its own: into blocks of a
 * multiple of TRENDSPLIT_LANE_BLOCK columns, which fills the lanes of every
 * kernel, or where there are too few columns for that, of a multiple of
 * TRENDSPLIT_LANE_STEP, the lanes of the narrowest one (the leftovers of a
 * wider kernel then run in narrower lanes). */
#define TRENDSPLIT_LANE_BLOCK 96u
#define TRENDSPLIT_LANE_STEP 6u

/* The fewest values of a table worth a thread of their own (2^19): waking a
 * thread for fewer costs more than it saves (measured with eight threads: a
 * 1,000 x 200 table at 4.2 ns a value, on one thread 1.2). */
#define TRENDSPLIT_VALUES_A_THREAD 524288u

/* ==== Experimental: the pieces the split is made of ====
 *
 * For hosts that build their own path: the one-sided trend of one series,
 * the spans of a table's columns, many columns in one call (in the lanes of
 * the kernel the processor runs where columns share a length), and
 * trendsplit() with a workspace the caller keeps.
 *
 * The trend that trendsplit() computes at date t uses every observation,
 * including those after t. The one-sided trend at date t uses only
 * y[0..t]: it is the last value of the trend of that prefix under the same
 * weight,
 *
 *     one-sided trend[t] = trend of (y[0], ..., y[t]) at its last date t,
 *
 * and it equals, bit for bit, what trendsplit(series, t + 1, lambda, out, 1)
 * leaves in out[t]. The one-sided cycle is y[t] minus it. Dates t < 5 have
 * no value (a prefix needs 6 observations) and get NaN. All prefixes share
 * the forward elimination of their first rows; only each prefix's last two
 * rows differ. So one sweep, with constant extra work per date and no
 * memory beyond the output, gives every value: time linear in n.
 */

/* int32_t trendsplit_one_sided(const double *series, uint32_t count,
 *                              double lambda, double *output,
 *                              int32_t want_trend);
 *
 * Arguments are those of trendsplit(): series of count observations, the
 * weight lambda (used as given), output of count values (it may be series
 * itself), want_trend 0 for the cycle and any other value for the trend.
 *
 * Status and the contents of output on return
 *   TRENDSPLIT_OK (0)          output[0..4] are NaN; output[t] for t >= 5 is
 *                              the one-sided trend, or y[t] minus it.
 *   TRENDSPLIT_TOO_SHORT (1)   count is 5 or less; output is untouched.
 *   TRENDSPLIT_ZERO_PIVOT (3)  the elimination of some prefix met an exactly
 *                              zero pivot, as trendsplit() would report for
 *                              that prefix; output holds an exact copy of
 *                              series, as after trendsplit(). In place
 *                              (output == series) the series is therefore
 *                              left as it was: the pivots, which do not
 *                              depend on the data, are checked before
 *                              anything is written.
 * Nothing is allocated, so TRENDSPLIT_NO_MEMORY does not occur.
 */
TRENDSPLIT_EXPORT int32_t TRENDSPLIT_CALL trendsplit_one_sided(const double *series, uint32_t count,
                                                               double lambda, double *output,
                                                               int32_t want_trend) TRENDSPLIT_NOEXCEPT;

/* int32_t trendsplit_spans(const double *table, uint32_t rows,
 *                          uint32_t columns, uint32_t *first, uint32_t *end,
 *                          uint32_t *failed_column, uint32_t *failed_row);
 *
 * Finds the span of each column of a table: the rows from its first to its
 * last value that is not NaN. Leading and trailing NaN mark dates without a
 * value; a NaN or infinity between them is an error.
 *
 * Arguments
 *   table          columns series of rows values each, one after the other:
 *                  column c is table[c * rows .. c * rows + rows - 1]. Only
 *                  read. May be NULL when rows or columns is 0.
 *   rows, columns  The table's shape.
 *   first, end     Receive, for each column c, its span first[c] ..
 *                  end[c] - 1: columns values each. May be NULL when columns
 *                  is 0.
 *   failed_column  Receives the column of a status other than OK. May be NULL.
 *   failed_row     Receives the row of TRENDSPLIT_NOT_FINITE. May be NULL.
 *
 * Status
 *   TRENDSPLIT_OK (0)            first and end hold every column's span.
 *   TRENDSPLIT_TOO_SHORT (1)     column *failed_column has fewer than
 *                                TRENDSPLIT_MIN_COUNT values (possibly none).
 *   TRENDSPLIT_BAD_ARGUMENT (4)  a pointer that is needed is NULL, or the
 *                                table has more than SIZE_MAX bytes;
 *                                *failed_column is 0.
 *   TRENDSPLIT_NOT_FINITE (5)    column *failed_column holds a NaN or an
 *                                infinity at row *failed_row, inside its span.
 *   Columns are checked in order and the first problem is reported. On any
 *   status but OK, first and end hold the spans of the columns before
 *   *failed_column; the rest of them is untouched.
 */
TRENDSPLIT_EXPORT int32_t TRENDSPLIT_CALL trendsplit_spans(const double *table, uint32_t rows, uint32_t columns,
                                                           uint32_t *first, uint32_t *end, uint32_t *failed_column,
                                                           uint32_t *failed_row) TRENDSPLIT_NOEXCEPT;

/* int32_t trendsplit_columns(const double *table, uint32_t rows,
 *                            uint32_t columns, const uint32_t *first,
 *                            const uint32_t *end, double lambda,
 *                            double *output, int32_t want_trend,
 *                            int32_t one_sided, uint32_t *failed);
 *
 * Filters many series in one call, so that a host pays its own call
 * overhead once. Column c is filtered over its span first[c] .. end[c] - 1
 * and gives, bit for bit, what trendsplit() (or trendsplit_one_sided() when
 * one_sided is non-zero) gives for the span alone. Two-sided columns of one
 * span length share one factor of the system, and their right-hand sides
 * run side by side in vector lanes (see trendsplit_kernel()); the lanes'
 * memory, (5 + lanes) doubles per row of the longest span, is obtained once
 * per call, and without it the columns are filtered one by one.
 *
 * Arguments
 *   table       columns series of rows values each, laid out as for
 *               trendsplit_spans(). Only read.
 *   rows, columns  The table's shape.
 *   first, end  The span of each column (trendsplit_spans() finds them):
 *               first[c] <= end[c] <= rows, at least TRENDSPLIT_MIN_COUNT
 *               rows apart. Only read.
 *   lambda      The smoothing weight, used as given (as by trendsplit()).
 *   output      Receives the results in the layout of table: rows * columns
 *               values. May be table itself; no other overlap is allowed.
 *   want_trend  0 for the cycles, any other value for the trends.
 *   one_sided   0 for the trend of the whole span, any other value for the
 *               one-sided trend.
 *   failed      Receives the column of a status other than OK. May be NULL.
 *
 * Every argument is checked before anything is written. Pointers may be
 * NULL only when columns is 0, which returns TRENDSPLIT_OK at once.
 *
 * Status and the contents of output on return
 *   TRENDSPLIT_OK (0)            every column holds its result within its
 *                                span and NaN outside it.
 *   TRENDSPLIT_TOO_SHORT (1)     the span of column *failed is shorter than
 *                                TRENDSPLIT_MIN_COUNT; output is untouched.
 *   TRENDSPLIT_BAD_ARGUMENT (4)  a pointer is NULL, the table has more than
 *                                SIZE_MAX bytes (*failed is then 0), or the
 *                                span of column *failed does not lie within
 *                                0 .. rows; output is untouched.
 *   TRENDSPLIT_NO_MEMORY (2), TRENDSPLIT_ZERO_PIVOT (3)
 *                                the call on column *failed gave this status.
 *                                The columns before it hold their results;
 *                                its span holds what that call leaves there
 *                                (for status 3, a copy of the series); the
 *                                rest of output is untouched.
 */
TRENDSPLIT_EXPORT int32_t TRENDSPLIT_CALL trendsplit_columns(const double *table, uint32_t rows, uint32_t columns,
                                                             const uint32_t *first, const uint32_t *end,
                                                             double lambda, double *output, int32_t want_trend,
                                                             int32_t one_sided, uint32_t *failed) TRENDSPLIT_NOEXCEPT;

/* uint64_t trendsplit_workspace_size(uint32_t count);
 *
 * How many doubles of workspace trendsplit_in_workspace() needs for a series
 * of count observations: 3 * count, or 0 when count is 5 or less.
 */
TRENDSPLIT_EXPORT uint64_t TRENDSPLIT_CALL trendsplit_workspace_size(uint32_t count) TRENDSPLIT_NOEXCEPT;

/* int32_t trendsplit_in_workspace(const double *series, uint32_t count,
 *                                 double lambda, double *output,
 *                                 int32_t want_trend, double *workspace);
 *
 * trendsplit() with its three work arrays in `workspace`, an array of at
 * least trendsplit_workspace_size(count) doubles that the caller owns and
 * may keep from call to call (as LAPACK's WORK arrays): nothing is
 * allocated, so a host that calls in a loop pays no allocation and no fresh
 * memory. Arguments, statuses and the contents of output are those of
 * trendsplit(), bit for bit, except that TRENDSPLIT_NO_MEMORY cannot occur;
 * a NULL workspace with count >= 6 gives TRENDSPLIT_BAD_ARGUMENT and leaves
 * output untouched. The workspace's contents before and after the call mean
 * nothing; it must not overlap series or output. Calls on different
 * workspaces may run at once.
 */
TRENDSPLIT_EXPORT int32_t TRENDSPLIT_CALL trendsplit_in_workspace(const double *series, uint32_t count,
                                                                  double lambda, double *output,
                                                                  int32_t want_trend,
                                                                  double *workspace) TRENDSPLIT_NOEXCEPT;

/* const char *trendsplit_kernel(void);
 *
 * The name of the way trendsplit_columns() runs two-sided series of one
 * length together, chosen once per process by what the processor runs:
 * "avx2" (12 series at once), "avx512" (32), "sse2" or "neon" (6), or
 * "scalar" (one trendsplit() call per column). The environment variable
 * TRENDSPLIT_KERNEL, set before the first call, may name a narrower one
 * that the processor runs, for comparison; every kernel gives the same bits.
 */
TRENDSPLIT_EXPORT const char *TRENDSPLIT_CALL trendsplit_kernel(void) TRENDSPLIT_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* TRENDSPLIT_COMPANION_H */
