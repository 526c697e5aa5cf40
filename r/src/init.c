/* The package's routines, registered with R. */
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

SEXP trendsplit_r_filter(SEXP values, SEXP series_count, SEXP lambda, SEXP one_sided, SEXP with_cycle);
SEXP trendsplit_r_weight_problem(SEXP lambda);
SEXP trendsplit_r_frequency_weight(SEXP per_year);
SEXP trendsplit_r_cutoff_weight(SEXP period);
SEXP trendsplit_r_limits(void);

static const R_CallMethodDef routines[] = {
    {"trendsplit_r_filter", (DL_FUNC)&trendsplit_r_filter, 5},
    {"trendsplit_r_weight_problem", (DL_FUNC)&trendsplit_r_weight_problem, 1},
    {"trendsplit_r_frequency_weight", (DL_FUNC)&trendsplit_r_frequency_weight, 1},
    {"trendsplit_r_cutoff_weight", (DL_FUNC)&trendsplit_r_cutoff_weight, 1},
    {"trendsplit_r_limits", (DL_FUNC)&trendsplit_r_limits, 0},
    {NULL, NULL, 0}};

void R_init_trendsplit(DllInfo *dll) {
    R_registerRoutines(dll, NULL, routines, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
}
