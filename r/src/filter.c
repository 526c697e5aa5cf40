/* The calls from R: R's values handed to the trendsplit library's split and
 * rules, and its answers handed back. The rules and their words are the
 * library's; R names the series and the dates in its messages. */
#include <R.h>
#include <Rinternals.h>
#include <stdint.h>
#include <string.h>

#include "constants.h"
#include "trendsplit_companion.h"

/* values: doubles, `series` columns of `rows` each (a vector or a matrix);
 * lambda: one weight, or one for each series.
 * Returns list(trend, cycle), each NULL unless asked for, shaped like
 * values, NA at dates without a value; or, when a series cannot be
 * filtered, the integer vector (status, column, row or count), 1-based. */
SEXP trendsplit_r_split(SEXP values, SEXP series_count, SEXP lambda, SEXP options, SEXP with_trend,
                        SEXP with_cycle) {
    const R_xlen_t cells = XLENGTH(values), series = asInteger(series_count);
    const R_xlen_t rows = series > 0 ? cells / series : 0;
    if (TYPEOF(values) != REALSXP || series < 0 || rows * series != cells || rows > UINT32_MAX) {
        Rf_error("trendsplit: internal: %s", "the values must be doubles, a whole number of series of at most "
                                             "4294967295 observations");
    }
    const uint32_t flags = (uint32_t)asInteger(options);
    uint32_t *first = (uint32_t *)R_alloc(series > 0 ? series : 1, sizeof(uint32_t));
    uint32_t *end = (uint32_t *)R_alloc(series > 0 ? series : 1, sizeof(uint32_t));
    uint32_t failed[2] = {0, 0};
    SEXP trend = PROTECT(asLogical(with_trend) == TRUE ? allocVector(REALSXP, cells) : R_NilValue);
    SEXP cycle = PROTECT(asLogical(with_cycle) == TRUE ? allocVector(REALSXP, cells) : R_NilValue);
    /* One call for the table, or with a weight per series one per column. */
    const R_xlen_t calls = XLENGTH(lambda) > 1 ? series : 1;
    int32_t status = TRENDSPLIT_OK;
    for (R_xlen_t c = 0; c < calls && status == TRENDSPLIT_OK; ++c) {
        const R_xlen_t at = c * rows, width = calls > 1 ? 1 : series;
        status = trendsplit_split(REAL(values) + at, (uint32_t)rows, (uint32_t)width, REAL(lambda)[c], flags,
                                  trend == R_NilValue ? NULL : REAL(trend) + at,
                                  cycle == R_NilValue ? NULL : REAL(cycle) + at, first + c, end + c, failed, NULL, 0);
        if (status != TRENDSPLIT_OK) {
            failed[0] += (uint32_t)c;
        }
    }
    if (status != TRENDSPLIT_OK) {
        SEXP failure = PROTECT(allocVector(INTSXP, 3));
        INTEGER(failure)[0] = status;
        INTEGER(failure)[1] = (int)failed[0] + 1;
        INTEGER(failure)[2] = status == TRENDSPLIT_TOO_SHORT ? (int)failed[1] : (int)failed[1] + 1;
        UNPROTECT(3);
        return failure;
    }
    /* The library leaves NaN where a result has no value (outside a span,
     * the first dates of a one-sided trend, the cycle at a missing date):
     * R writes a missing value as NA. */
    for (int part = 0; part < 2; ++part) {
        SEXP result = part == 0 ? trend : cycle;
        double *v = result == R_NilValue ? NULL : REAL(result);
        for (R_xlen_t k = 0; v != NULL && k < cells; ++k) {
            if (ISNAN(v[k])) {
                v[k] = NA_REAL;
            }
        }
    }
    SEXP result = PROTECT(allocVector(VECSXP, 2));
    SET_VECTOR_ELT(result, 0, trend);
    SET_VECTOR_ELT(result, 1, cycle);
    UNPROTECT(3);
    return result;
}

/* The weight by the library's rule from the ways given (a bit set) and
 * their values: a double, or the reason it is refused as a character. */
SEXP trendsplit_r_choose_weight(SEXP given, SEXP weight, SEXP per_year, SEXP cutoff_period, SEXP series_per_year) {
    double lambda = 0.0;
    char message[512];
    if (trendsplit_choose_weight((uint32_t)asInteger(given), asReal(weight), asReal(per_year), asReal(cutoff_period),
                                 asReal(series_per_year), "lambda,frequency,cutoff_period", &lambda, message,
                                 sizeof message) != TRENDSPLIT_OK) {
        return mkString(message);
    }
    /* The weight, with the rule's warning (or "") as its attribute. */
    SEXP chosen = PROTECT(ScalarReal(lambda));
    setAttrib(chosen, install("warning"), mkString(message));
    UNPROTECT(1);
    return chosen;
}

/* The library's rule for the gaps option: its bit, or -1. */
SEXP trendsplit_r_gaps(SEXP text) { return ScalarInteger(trendsplit_gaps(CHAR(asChar(text)))); }

SEXP trendsplit_r_criterion(SEXP text) { return ScalarInteger(trendsplit_criterion(CHAR(asChar(text)))); }

/* The library's date rule on dates given as integer years, months and days
 * (of equal length): observations a year, 0 for none. */
SEXP trendsplit_r_dates_per_year(SEXP years, SEXP months, SEXP days) {
    const R_xlen_t count = XLENGTH(years);
    if (count != XLENGTH(months) || count != XLENGTH(days) || count > UINT32_MAX) {
        return ScalarReal(0.0);
    }
    return ScalarReal(trendsplit_dates_per_year(INTEGER(years), INTEGER(months), INTEGER(days), (uint32_t)count));
}

/* The library's date rule on labels given as texts (a data frame's column
 * of dates as read.csv reads it, a column of years); NA is no date. */
SEXP trendsplit_r_labels_per_year(SEXP labels) {
    const R_xlen_t count = XLENGTH(labels);
    if (TYPEOF(labels) != STRSXP || count > UINT32_MAX) {
        return ScalarReal(0.0);
    }
    const char **texts = (const char **)R_alloc(count > 0 ? count : 1, sizeof(const char *));
    uint32_t *lengths = (uint32_t *)R_alloc(count > 0 ? count : 1, sizeof(uint32_t));
    for (R_xlen_t k = 0; k < count; ++k) {
        if (STRING_ELT(labels, k) == NA_STRING) {
            return ScalarReal(0.0);
        }
        texts[k] = CHAR(STRING_ELT(labels, k));
        lengths[k] = (uint32_t)strlen(texts[k]);
    }
    return ScalarReal(trendsplit_labels_per_year(texts, lengths, (uint32_t)count));
}

/* Whether each name says that its column holds dates, by the library. */
SEXP trendsplit_r_names_time_axis(SEXP names) {
    const R_xlen_t count = XLENGTH(names);
    SEXP result = PROTECT(allocVector(LGLSXP, count));
    for (R_xlen_t k = 0; k < count; ++k) {
        LOGICAL(result)[k] = STRING_ELT(names, k) != NA_STRING &&
                             trendsplit_names_time_axis(CHAR(STRING_ELT(names, k))) != 0;
    }
    UNPROTECT(1);
    return result;
}

/* The library's bit for an on/off option given as a number: the bit, 0, or
 * -1 for neither. */
SEXP trendsplit_r_option(SEXP option, SEXP value) {
    return ScalarInteger(trendsplit_option((uint32_t)asInteger(option), asReal(value)));
}

/* The library's words for a status or problem. */
SEXP trendsplit_r_describe(SEXP status, SEXP subject, SEXP where, SEXP value) {
    char text[1024];
    trendsplit_describe(asInteger(status), isNull(subject) ? NULL : CHAR(asChar(subject)),
                        isNull(where) ? NULL : CHAR(asChar(where)), asReal(value), text, sizeof text);
    return mkString(text);
}

SEXP trendsplit_r_version(void) { return mkString(trendsplit_version()); }

/* The library's numbers that R's code names: every named constant of the
 * headers (statuses, options, criteria) and the least number of observations. */
SEXP trendsplit_r_constants(void) {
    /* Every named constant of the headers, as configure read them. */
    static const struct {
        const char *name;
        int value;
    } constants[] = {TRENDSPLIT_R_CONSTANTS};
    const int count = (int)(sizeof constants / sizeof constants[0]);
    SEXP names = PROTECT(allocVector(STRSXP, count));
    SEXP values = PROTECT(allocVector(INTSXP, count));
    for (int k = 0; k < count; ++k) {
        SET_STRING_ELT(names, k, mkChar(constants[k].name));
        INTEGER(values)[k] = constants[k].value;
    }
    setAttrib(values, R_NamesSymbol, names);
    UNPROTECT(2);
    return values;
}
