/* The weight the data choose and the trend's bands, for R: each series of a
 * table over its own span through the trendsplit library's smoother. The
 * criteria, the search and the bands are the library's. */
#include <R.h>
#include <Rinternals.h>
#include <stdint.h>

#include "trendsplit_companion.h"

/* The span of column c: its first to past its last value. */
static void span(const double *column, R_xlen_t rows, R_xlen_t *first, R_xlen_t *end) {
    *first = 0;
    *end = rows;
    while (*first < *end && ISNAN(column[*first])) {
        ++*first;
    }
    while (*end > *first && ISNAN(column[*end - 1])) {
        --*end;
    }
}

/* The integer vector (status, column, row or count), 1-based, of a refusal. */
static SEXP failure(int32_t status, R_xlen_t column, R_xlen_t first, uint32_t failed) {
    SEXP result = PROTECT(allocVector(INTSXP, 3));
    INTEGER(result)[0] = status;
    INTEGER(result)[1] = (int)column + 1;
    INTEGER(result)[2] = status == TRENDSPLIT_TOO_SHORT ? (int)failed : (int)(first + failed) + 1;
    UNPROTECT(1);
    return result;
}

/* The weight each of `series` columns of values gives `criterion` (the
 * library's number), under `options` (gaps, log): a double vector whose
 * attribute "at_limit" is a logical vector, TRUE for a weight at the
 * search's limit (a result to be said), or a refusal. */
SEXP trendsplit_r_choose_lambda(SEXP values, SEXP series_count, SEXP options, SEXP criterion) {
    const R_xlen_t series = asInteger(series_count), rows = series > 0 ? XLENGTH(values) / series : 0;
    SEXP chosen = PROTECT(allocVector(REALSXP, series));
    SEXP at_limit = PROTECT(allocVector(LGLSXP, series));
    /* One workspace for every column's search (R frees it after the call). */
    const uint64_t size = rows > 0 ? trendsplit_choose_lambda_workspace_size((uint32_t)rows) : 0;
    double *workspace = size > 0 ? (double *)R_alloc((size_t)size, sizeof(double)) : NULL;
    for (R_xlen_t c = 0; c < series; ++c) {
        const double *column = REAL(values) + c * rows;
        R_xlen_t first, end;
        span(column, rows, &first, &end);
        uint32_t failed = 0;
        const int32_t status = trendsplit_choose_lambda(column + first, NULL, (uint32_t)(end - first),
                                                        (uint32_t)asInteger(options), asInteger(criterion),
                                                        REAL(chosen) + c, NULL, workspace, size, &failed);
        LOGICAL(at_limit)[c] = status == TRENDSPLIT_AT_SEARCH_LIMIT;
        if (status != TRENDSPLIT_OK && status != TRENDSPLIT_AT_SEARCH_LIMIT) {
            UNPROTECT(2);
            return failure(status, c, first, failed);
        }
    }
    setAttrib(chosen, install("at_limit"), at_limit);
    UNPROTECT(2);
    return chosen;
}

/* The bands at `level` of each column's trend under its weight (lambdas:
 * one per series) and `options` (gaps, one-sided): list(lower, upper),
 * shaped like values, NA outside each span and where the one-sided trend
 * has no value; or a refusal. */
SEXP trendsplit_r_bands(SEXP values, SEXP series_count, SEXP lambdas, SEXP options, SEXP level) {
    const R_xlen_t cells = XLENGTH(values), series = asInteger(series_count);
    const R_xlen_t rows = series > 0 ? cells / series : 0;
    SEXP lower = PROTECT(allocVector(REALSXP, cells));
    SEXP upper = PROTECT(allocVector(REALSXP, cells));
    for (R_xlen_t k = 0; k < cells; ++k) {
        REAL(lower)[k] = REAL(upper)[k] = NA_REAL;
    }
    for (R_xlen_t c = 0; c < series; ++c) {
        const double *column = REAL(values) + c * rows;
        R_xlen_t first, end;
        span(column, rows, &first, &end);
        uint32_t failed = 0;
        const int32_t status = trendsplit_bands(column + first, NULL, (uint32_t)(end - first), REAL(lambdas)[c],
                                                (uint32_t)asInteger(options), asReal(level),
                                                REAL(lower) + c * rows + first, REAL(upper) + c * rows + first, NULL,
                                                0, &failed);
        if (status != TRENDSPLIT_OK) {
            UNPROTECT(2);
            return failure(status, c, first, failed);
        }
        for (R_xlen_t i = first; i < end; ++i) {
            if (ISNAN(REAL(lower)[c * rows + i])) {
                REAL(lower)[c * rows + i] = REAL(upper)[c * rows + i] = NA_REAL;
            }
        }
    }
    SEXP result = PROTECT(allocVector(VECSXP, 2));
    SET_VECTOR_ELT(result, 0, lower);
    SET_VECTOR_ELT(result, 1, upper);
    UNPROTECT(3);
    return result;
}
