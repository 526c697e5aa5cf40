/* The package's routines, registered with R. */
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

/* Declares the package's C entry points, which filter.c, request.c and smoother.c define, and
   registers them with R so that R code reaches them through .Call by name. R_init_trendsplit hands
   the routines table to R when the shared library loads. */
SEXP trendsplit_r_split(SEXP values, SEXP series_count, SEXP lambda, SEXP options, SEXP with_trend,
                        SEXP with_cycle);
SEXP trendsplit_r_choose_weight(SEXP given, SEXP weight, SEXP per_year, SEXP cutoff_period, SEXP series_per_year);
SEXP trendsplit_r_option(SEXP option, SEXP value);
SEXP trendsplit_r_gaps(SEXP text);
SEXP trendsplit_r_criterion(SEXP text);
SEXP trendsplit_r_dates_per_year(SEXP years, SEXP months, SEXP days);
SEXP trendsplit_r_labels_per_year(SEXP labels);
SEXP trendsplit_r_names_time_axis(SEXP names);
SEXP trendsplit_r_describe(SEXP status, SEXP subject, SEXP where, SEXP value);
SEXP trendsplit_r_version(void);
SEXP trendsplit_r_choose_lambda(SEXP values, SEXP series_count, SEXP options, SEXP criterion);
SEXP trendsplit_r_bands(SEXP values, SEXP series_count, SEXP lambdas, SEXP options, SEXP level);
SEXP trendsplit_r_constants(void);
SEXP trendsplit_r_request(SEXP values, SEXP series_count, SEXP names, SEXP settings, SEXP labels, SEXP dates);

/* Each count must equal the function's number of SEXP arguments (trendsplit_r_split takes six),
   because R refuses a .Call whose argument count differs. The {NULL, NULL, 0} entry ends the
   table. */
static const R_CallMethodDef routines[] = {
    {"trendsplit_r_split", (DL_FUNC)&trendsplit_r_split, 6},
    {"trendsplit_r_choose_weight", (DL_FUNC)&trendsplit_r_choose_weight, 5},
    {"trendsplit_r_option", (DL_FUNC)&trendsplit_r_option, 2},
    {"trendsplit_r_gaps", (DL_FUNC)&trendsplit_r_gaps, 1},
    {"trendsplit_r_criterion", (DL_FUNC)&trendsplit_r_criterion, 1},
    {"trendsplit_r_dates_per_year", (DL_FUNC)&trendsplit_r_dates_per_year, 3},
    {"trendsplit_r_labels_per_year", (DL_FUNC)&trendsplit_r_labels_per_year, 1},
    {"trendsplit_r_names_time_axis", (DL_FUNC)&trendsplit_r_names_time_axis, 1},
    {"trendsplit_r_describe", (DL_FUNC)&trendsplit_r_describe, 4},
    {"trendsplit_r_version", (DL_FUNC)&trendsplit_r_version, 0},
    {"trendsplit_r_choose_lambda", (DL_FUNC)&trendsplit_r_choose_lambda, 4},
    {"trendsplit_r_bands", (DL_FUNC)&trendsplit_r_bands, 5},
    {"trendsplit_r_constants", (DL_FUNC)&trendsplit_r_constants, 0},
    {"trendsplit_r_request", (DL_FUNC)&trendsplit_r_request, 6},
    {NULL, NULL, 0}};

/* R calls this when the shared library loads, finding it by the name R_init_ followed by the
   package name. */
void R_init_trendsplit(DllInfo *dll) {
    /* Only .Call routines are registered; the NULLs leave the .C, .Fortran and .External tables
       empty. */
    R_registerRoutines(dll, NULL, routines, NULL, NULL);
    /* With dynamic symbols off, R looks up only the registered names, not other symbols the
       library exports. */
    R_useDynamicSymbols(dll, FALSE);
}
