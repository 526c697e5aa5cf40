/* The calls from R: a matrix of series (columns) filtered with the library's
 * tables, and the rules for weights. Errors are returned to R, which names
 * the series and the date in its message. */
#include <R.h>
#include <Rinternals.h>
#include <stdint.h>

#include "trendsplit_companion.h"

/* values: doubles, `series` columns of `rows` each (a vector or a matrix).
 * Returns list(trend, cycle) shaped like values, the cycle only when
 * with_cycle is TRUE (else NULL), and NA at dates without a value; or, when
 * a series cannot be filtered, list(status, column, row), 1-based. */
SEXP trendsplit_r_filter(SEXP values, SEXP series_count, SEXP lambda, SEXP one_sided, SEXP with_cycle) {
    const R_xlen_t cells = XLENGTH(values), series = asInteger(series_count);
    const R_xlen_t rows = series > 0 ? cells / series : 0;
    if (TYPEOF(values) != REALSXP || series < 0 || rows * series != cells || rows > UINT32_MAX) {
        Rf_error("trendsplit: internal: %s", "the values must be doubles, a whole number of series of at most "
                                             "4294967295 observations");
    }
    uint32_t *first = (uint32_t *)R_alloc(series > 0 ? series : 1, sizeof(uint32_t));
    uint32_t *end = (uint32_t *)R_alloc(series > 0 ? series : 1, sizeof(uint32_t));
    uint32_t column = 0, row = 0;
    const int sided = asLogical(one_sided) == TRUE;
    int32_t status = trendsplit_spans(REAL(values), (uint32_t)rows, (uint32_t)series, first, end, &column, &row);
    SEXP trend = PROTECT(allocVector(REALSXP, cells));
    if (status == TRENDSPLIT_OK) {
        status = trendsplit_columns(REAL(values), (uint32_t)rows, (uint32_t)series, first, end, asReal(lambda),
                                    REAL(trend), 1, sided, &column);
    }
    if (status != TRENDSPLIT_OK) {
        SEXP failure = PROTECT(allocVector(INTSXP, 3));
        INTEGER(failure)[0] = status;
        INTEGER(failure)[1] = (int)column + 1;
        INTEGER(failure)[2] = (int)row + 1;
        UNPROTECT(2);
        return failure;
    }
    /* A date without a value, outside a span or among the first five of a
     * one-sided trend, is NA, as R writes a missing value. */
    double *t = REAL(trend);
    for (R_xlen_t c = 0; c < series; ++c) {
        const R_xlen_t base = c * rows, valued = first[c] + (sided ? TRENDSPLIT_MIN_COUNT - 1 : 0);
        for (R_xlen_t i = 0; i < rows; ++i) {
            if (i < valued || i >= (R_xlen_t)end[c]) {
                t[base + i] = NA_REAL;
            }
        }
    }
    SEXP cycle = R_NilValue;
    if (asLogical(with_cycle) == TRUE) {
        /* The cycle as the library forms it: y minus the trend in binary64. */
        cycle = allocVector(REALSXP, cells);
        const double *y = REAL(values);
        double *k = REAL(cycle);
        for (R_xlen_t i = 0; i < cells; ++i) {
            k[i] = ISNA(t[i]) ? NA_REAL : y[i] - t[i];
        }
    }
    PROTECT(cycle);
    SEXP result = PROTECT(allocVector(VECSXP, 2));
    SET_VECTOR_ELT(result, 0, trend);
    SET_VECTOR_ELT(result, 1, cycle);
    UNPROTECT(3);
    return result;
}

SEXP trendsplit_r_weight_problem(SEXP lambda) {
    const char *problem = trendsplit_weight_problem(asReal(lambda));
    return problem == NULL ? R_NilValue : mkString(problem);
}

SEXP trendsplit_r_frequency_weight(SEXP per_year) {
    const double value = asReal(per_year);
    return ScalarReal(value >= 1 && value <= TRENDSPLIT_MAX_FREQUENCY && value == (double)(uint32_t)value
                          ? trendsplit_frequency_weight((uint32_t)value)
                          : R_NaN);
}

SEXP trendsplit_r_cutoff_weight(SEXP period) { return ScalarReal(trendsplit_cutoff_weight(asReal(period))); }

/* The least number of observations and the most observations per year. */
SEXP trendsplit_r_limits(void) {
    SEXP limits = PROTECT(allocVector(INTSXP, 2));
    INTEGER(limits)[0] = (int)TRENDSPLIT_MIN_COUNT;
    INTEGER(limits)[1] = (int)TRENDSPLIT_MAX_FREQUENCY;
    UNPROTECT(1);
    return limits;
}
