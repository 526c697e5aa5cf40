/* A method other than the smoother, through the library's request: R's
 * method name and settings handed to it as they were given, and its words
 * for every refusal, which name R's series and dates. */
#include <R.h>
#include <Rinternals.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "trendsplit_companion.h"

/* The words of a status, or of a setting refused, as an R string. */
static SEXP words(const trendsplit_request *request, int32_t status, const uint32_t *failed, const char *subject,
                  const char *where, double value) {
    char text[1024];
    trendsplit_request_describe(request, status, failed, subject, where, value, text, sizeof text);
    return mkString(text);
}

/* Sets one setting: a character string as text, a number or logical as a
 * number; anything else as its type's name, for the library to refuse. */
static int32_t set(trendsplit_request *request, const char *name, SEXP value) {
    if (TYPEOF(value) == STRSXP && XLENGTH(value) == 1 && STRING_ELT(value, 0) != NA_STRING) {
        return trendsplit_request_set_text(request, name, CHAR(STRING_ELT(value, 0)));
    }
    if ((TYPEOF(value) == REALSXP || TYPEOF(value) == INTSXP || TYPEOF(value) == LGLSXP) && XLENGTH(value) == 1) {
        const double number = asReal(value);
        return trendsplit_request_set(request, name, ISNA(number) ? R_NaN : number);
    }
    if ((TYPEOF(value) == REALSXP || TYPEOF(value) == INTSXP) && XLENGTH(value) > 1 && XLENGTH(value) <= 8) {
        /* Several numbers (the band's periods) as the library reads them: "6,32". */
        char text[8 * 32] = "";
        for (R_xlen_t k = 0; k < XLENGTH(value); ++k) {
            const double number = TYPEOF(value) == REALSXP ? REAL(value)[k] : (double)INTEGER(value)[k];
            snprintf(text + strlen(text), sizeof text - strlen(text), "%s%.17g", k == 0 ? "" : ",", number);
        }
        return trendsplit_request_set_text(request, name, text);
    }
    return trendsplit_request_set_text(request, name, type2char(TYPEOF(value)));
}

/* values: doubles, `series` columns of `rows` each; names and settings: the
 * settings by the library's names and R's values (a list); labels: each
 * series' name in messages; dates: each row's, or NULL.
 * Returns list(trend, cycle, title, facts, irregular, notes), NA at dates
 * without a value (facts: a matrix of the method's facts, a column per
 * series; irregular NULL unless the method has a third part; notes each
 * series' facts in the library's brief words, "" for none), or the
 * refusal's words as a character string with the attributes "status" and
 * "value" (the value refused at a date). With no series the settings are
 * checked alone, and NULL says the request names the smoother. */
SEXP trendsplit_r_request(SEXP values, SEXP series_count, SEXP names, SEXP settings, SEXP labels, SEXP dates) {
    const R_xlen_t cells = XLENGTH(values), series = asInteger(series_count);
    const R_xlen_t rows = series > 0 ? cells / series : 0;
    if (TYPEOF(values) != REALSXP || series < 0 || rows * series != cells || rows > UINT32_MAX) {
        Rf_error("trendsplit: internal: %s", "the values must be doubles, a whole number of series");
    }
    trendsplit_request *request = trendsplit_request_create();
    if (request == NULL) {
        Rf_error("trendsplit: not enough memory for a request");
    }
    uint32_t failed[TRENDSPLIT_FAILURE_WORDS] = {0, 0, 0, 0};
    int32_t status = TRENDSPLIT_OK;
    for (R_xlen_t k = 0; k < XLENGTH(names) && status == TRENDSPLIT_OK; ++k) {
        status = set(request, CHAR(STRING_ELT(names, k)), VECTOR_ELT(settings, k));
    }
    if (status == TRENDSPLIT_OK) {
        status = trendsplit_request_split(request, NULL, 0, 0, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, failed);
    }
    if (status == TRENDSPLIT_OK && series == 0 && strcmp(trendsplit_request_method(request), "smoother") == 0) {
        trendsplit_request_free(request);
        return R_NilValue;
    }
    SEXP trend = PROTECT(allocVector(REALSXP, status == TRENDSPLIT_OK ? cells : 0));
    SEXP cycle = PROTECT(allocVector(REALSXP, status == TRENDSPLIT_OK ? cells : 0));
    const int third = status == TRENDSPLIT_OK && trendsplit_request_parts(request) == 3;
    SEXP irregular = PROTECT(third ? allocVector(REALSXP, cells) : R_NilValue);
    uint32_t *spans = (uint32_t *)R_alloc(series > 0 ? 2 * series : 1, sizeof(uint32_t));
    const uint32_t per_series = trendsplit_request_facts(request);
    SEXP facts = PROTECT(allocMatrix(REALSXP, (int)per_series, (int)(status == TRENDSPLIT_OK ? series : 0)));
    if (status == TRENDSPLIT_OK) {
        status = trendsplit_request_split(request, REAL(values), (uint32_t)rows, (uint32_t)series, 0, REAL(trend),
                                          REAL(cycle), third ? REAL(irregular) : NULL, REAL(facts), spans,
                                          spans + series, NULL, 0, failed);
    }
    SEXP result;
    if (status != TRENDSPLIT_OK) {
        const int at_date = status == TRENDSPLIT_NOT_FINITE || status == TRENDSPLIT_NOT_POSITIVE;
        const uint32_t column = failed[0] < (uint32_t)series ? failed[0] : 0;
        const char *subject = series > 0 ? CHAR(STRING_ELT(labels, column)) : NULL;
        const char *where = at_date && dates != R_NilValue ? CHAR(STRING_ELT(dates, failed[1])) : NULL;
        char position[64];
        if (at_date && where == NULL) {
            snprintf(position, sizeof position, "position %u", failed[1] + 1);
            where = position;
        }
        const double value = at_date ? REAL(values)[(R_xlen_t)column * rows + failed[1]] : (double)failed[1];
        result = PROTECT(words(request, status, failed, subject, where, value));
        setAttrib(result, install("status"), ScalarInteger(status));
        setAttrib(result, install("value"), ScalarReal(value));
    } else {
        for (R_xlen_t k = 0; k < cells; ++k) {
            REAL(trend)[k] = ISNAN(REAL(trend)[k]) ? NA_REAL : REAL(trend)[k];
            REAL(cycle)[k] = ISNAN(REAL(cycle)[k]) ? NA_REAL : REAL(cycle)[k];
            if (third) {
                REAL(irregular)[k] = ISNAN(REAL(irregular)[k]) ? NA_REAL : REAL(irregular)[k];
            }
        }
        /* The facts' rows named as the library names them. */
        SEXP fact_names = PROTECT(allocVector(STRSXP, per_series));
        for (uint32_t k = 0; k < per_series; ++k) {
            SET_STRING_ELT(fact_names, k, mkChar(trendsplit_request_fact(request, k)));
        }
        SEXP dimnames = PROTECT(allocVector(VECSXP, 2));
        SET_VECTOR_ELT(dimnames, 0, fact_names);
        setAttrib(facts, R_DimNamesSymbol, dimnames);
        UNPROTECT(2);
        /* Each series' facts in the library's brief words. */
        SEXP notes = PROTECT(allocVector(STRSXP, series));
        for (R_xlen_t k = 0; k < series; ++k) {
            char note[256] = "";
            if (per_series > 0) {
                trendsplit_request_describe_facts(request, REAL(facts) + k * per_series, NULL, 1, note, sizeof note);
            }
            SET_STRING_ELT(notes, k, mkChar(note));
        }
        result = PROTECT(allocVector(VECSXP, 6));
        SET_VECTOR_ELT(result, 0, trend);
        SET_VECTOR_ELT(result, 1, cycle);
        SET_VECTOR_ELT(result, 2, words(request, TRENDSPLIT_OK, NULL, NULL, NULL, 0.0));
        SET_VECTOR_ELT(result, 3, facts);
        SET_VECTOR_ELT(result, 4, irregular);
        SET_VECTOR_ELT(result, 5, notes);
        UNPROTECT(1);
    }
    trendsplit_request_free(request);
    UNPROTECT(5);
    return result;
}
