/* Loads the library named on the command line, as a host does, and prints the
 * digests of the fixed case set: through trendsplit(), through the companion's
 * tables, through its one-sided pass, through its smoother, or through its
 * split of the logarithm, or through a request for the regression filter
 * or the iterated smoother, or the band-pass filters.
 *   digest_host LIBRARY [COMPANION [one-sided|smoother|logarithm|regression|boosted|band-pass]] */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bit_cases.h"
#include "trendsplit_companion.h"

/* A function of the library at `path`, found by name as a host finds it;
 * the caller casts it to the function's own type. */
typedef void (*any_function)(void);
#ifdef _WIN32
#include <windows.h>
static any_function find(const char *path, const char *name) {
    HMODULE module = LoadLibraryA(path);
    return module == NULL ? NULL : (any_function)GetProcAddress(module, name);
}
#else
#include <dlfcn.h>
static any_function find(const char *path, const char *name) {
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    any_function function = NULL;
    if (handle != NULL) {
        *(void **)&function = dlsym(handle, name);
    }
    return function;
}
#endif

/* Each case through trendsplit_columns() of the companion library, in a
 * table wide enough for two full lanes of the widest kernel and a leftover.
 * The first column stands for the call's output (on a zero pivot it is the
 * column that failed); on success every copy of the series must equal it. */
typedef int32_t(TRENDSPLIT_CALL *columns_function)(const double *, uint32_t, uint32_t, const uint32_t *,
                                                   const uint32_t *, double, double *, int32_t, int32_t, uint32_t *);
typedef const char *(TRENDSPLIT_CALL *kernel_function)(void);
static columns_function columns;
enum { kCopies = 65 };

static int32_t TRENDSPLIT_CALL through_columns(const double *series, uint32_t count, double lambda, double *output,
                                               int32_t want_trend) {
    const size_t cells = (size_t)count * kCopies;
    double *table = malloc((cells ? cells : 1) * sizeof *table);
    uint32_t first[kCopies], end[kCopies];
    if (table == NULL) {
        return TRENDSPLIT_NO_MEMORY;
    }
    /* Every third column holds the series, the others the series reversed,
     * so that a kernel that mixed up its lanes would change a copy. */
    for (int c = 0; c < kCopies; ++c) {
        double *column = table + (size_t)c * count;
        for (uint32_t i = 0; i < count; ++i) {
            column[i] = c % 3 == 0 ? series[i] : series[count - 1 - i];
        }
        first[c] = 0;
        end[c] = count;
    }
    /* In place when the case is: the table is its own output. */
    const int in_place = output == series;
    double *result = in_place ? table : malloc((cells ? cells : 1) * sizeof *result);
    int32_t status = TRENDSPLIT_NO_MEMORY;
    if (result != NULL) {
        for (size_t k = 0; !in_place && k < cells; ++k) {
            result[k] = output[k % (count ? count : 1)];
        }
        status = columns(table, count, kCopies, first, end, lambda, result, want_trend, 0, NULL);
        for (int c = 3; c < kCopies && status == TRENDSPLIT_OK; c += 3) {
            if (memcmp(result, result + (size_t)c * count, count * sizeof *result) != 0) {
                status = 99; /* a lane differs from the first column: the digest shows it */
            }
        }
        if (status != TRENDSPLIT_TOO_SHORT) {
            memcpy(output, result, count * sizeof *output);
        }
    }
    if (!in_place) {
        free(result);
    }
    free(table);
    return status;
}

/* Each case through the companion's smoother: with the trend flag the
 * diagonal of the inverse, without it the lower 90 % band; at lambda = 1600
 * the band's first two values give way to the weights that generalised
 * cross-validation and the restricted likelihood choose, so that the search
 * too has its bits checked on every platform. */
typedef int32_t(TRENDSPLIT_CALL *smoother_function)(const double *, const double *, uint32_t, double, uint32_t,
                                                    double *, double *, double *, double *, uint64_t, uint32_t *);
typedef int32_t(TRENDSPLIT_CALL *bands_function)(const double *, const double *, uint32_t, double, uint32_t, double,
                                                 double *, double *, double *, uint64_t, uint32_t *);
typedef int32_t(TRENDSPLIT_CALL *choose_function)(const double *, const double *, uint32_t, uint32_t, int32_t,
                                                  double *, double *, double *, uint64_t, uint32_t *);
static smoother_function smoother;
static bands_function bands;
static choose_function choose;

static int32_t TRENDSPLIT_CALL through_smoother(const double *series, uint32_t count, double lambda, double *output,
                                                int32_t want_trend) {
    double *first = malloc((count ? count : 1) * sizeof *first);
    double *second = malloc((count ? count : 1) * sizeof *second);
    int32_t status = TRENDSPLIT_NO_MEMORY;
    if (first != NULL && second != NULL) {
        status = want_trend != 0 ? smoother(series, NULL, count, lambda, 0, NULL, first, NULL, NULL, 0, NULL)
                                 : bands(series, NULL, count, lambda, 0, 0.9, first, second, NULL, 0, NULL);
        if (status == TRENDSPLIT_OK && want_trend == 0 && lambda == 1600.0) {
            status = choose(series, NULL, count, 0, TRENDSPLIT_GCV, &first[0], NULL, NULL, 0, NULL);
            if (status == TRENDSPLIT_OK) {
                status = choose(series, NULL, count, 0, TRENDSPLIT_REML, &first[1], NULL, NULL, 0, NULL);
            }
        }
        if (status == TRENDSPLIT_OK) {
            memcpy(output, first, count * sizeof *output);
        }
    }
    free(first);
    free(second);
    return status;
}

/* Each case through the companion's split of ln y (one column, the trend
 * back in y's units or the cycle in log points), whose logarithm and
 * exponential are the library's own: the same bits on every platform. */
typedef int32_t(TRENDSPLIT_CALL *split_function)(const double *, uint32_t, uint32_t, double, uint32_t, double *,
                                                 double *, uint32_t *, uint32_t *, uint32_t *, double *, uint64_t);
static split_function split;

static int32_t TRENDSPLIT_CALL through_logarithm(const double *series, uint32_t count, double lambda, double *output,
                                                 int32_t want_trend) {
    uint32_t first, end, failed[2];
    return split(series, count, 1, lambda, TRENDSPLIT_LOG, want_trend != 0 ? output : NULL,
                 want_trend != 0 ? NULL : output, &first, &end, failed, NULL, 0);
}

/* Each case through a request for the regression filter (one column, the
 * trend or the cycle), its horizon and lags drawn from the weight's bits so
 * that the cases cover several of each, the h-period change (lags 0)
 * included. */
typedef trendsplit_request *(TRENDSPLIT_CALL *request_create_function)(void);
typedef void(TRENDSPLIT_CALL *request_free_function)(trendsplit_request *);
typedef int32_t(TRENDSPLIT_CALL *request_set_function)(trendsplit_request *, const char *, double);
typedef int32_t(TRENDSPLIT_CALL *request_set_text_function)(trendsplit_request *, const char *, const char *);
typedef int32_t(TRENDSPLIT_CALL *request_split_function)(const trendsplit_request *, const double *, uint32_t,
                                                         uint32_t, uint64_t, double *, double *, double *,
                                                         double *, uint32_t *, uint32_t *, double *, uint64_t, uint32_t *);
static request_create_function request_create;
static request_free_function request_free;
static request_set_function request_set;
static request_set_text_function request_set_text;
static request_split_function request_split;

/* A new request, and the case's weight as bits, from which the cases draw
 * their settings. */
static trendsplit_request *request_of(double lambda, uint64_t *bits) {
    memcpy(bits, &lambda, sizeof *bits);
    return request_create();
}

static int32_t TRENDSPLIT_CALL through_regression(const double *series, uint32_t count, double lambda,
                                                  double *output, int32_t want_trend) {
    uint64_t bits;
    uint32_t first, end;
    trendsplit_request *request = request_of(lambda, &bits);
    if (request == NULL) {
        return TRENDSPLIT_NO_MEMORY;
    }
    int32_t status = request_set_text(request, "method", "regression");
    status = status != TRENDSPLIT_OK ? status : request_set(request, "horizon", (double)(1 + (bits >> 52) % 8));
    status = status != TRENDSPLIT_OK ? status : request_set(request, "lags", (double)((bits >> 49) % 5));
    status = status != TRENDSPLIT_OK ? status
                                     : request_split(request, series, count, 1, 0, want_trend != 0 ? output : NULL,
                                                     want_trend != 0 ? NULL : output, NULL, NULL, &first, &end, NULL, 0,
                                                     NULL);
    request_free(request);
    return status;
}

/* Each case through a request for the iterated smoother under the case's
 * weight: by the criterion (series of up to 600 values, whose eigenvalues
 * cost n^2), by the unit-root test, or 2 to 4 passes, drawn from the
 * weight's bits. The trend is the trend; in the cycle's place the facts
 * (passes, rule, the criterion or statistic, the critical value, the
 * bound, the path), then the cycle: the bits of m* and of the criterion's
 * traces are in the digest. */
typedef uint32_t(TRENDSPLIT_CALL *request_facts_function)(const trendsplit_request *);
static request_facts_function request_facts;

static int32_t TRENDSPLIT_CALL through_boosted(const double *series, uint32_t count, double lambda, double *output,
                                               int32_t want_trend) {
    uint64_t bits;
    uint32_t first, end;
    trendsplit_request *request = request_of(lambda, &bits);
    if (request == NULL) {
        return TRENDSPLIT_NO_MEMORY;
    }
    const unsigned draw = (unsigned)((bits >> 50) % 4);
    int32_t status = request_set(request, "lambda", lambda);
    if (status == TRENDSPLIT_OK) {
        status = draw == 0 && count <= 600 ? request_set_text(request, "boost", "bic")
                 : draw == 1               ? request_set_text(request, "boost", "adf")
                                           : request_set(request, "boost", (double)(2 + draw % 3));
    }
    status = status != TRENDSPLIT_OK ? status : request_set(request, "max_iterations", 20.0);
    const uint32_t facts = status == TRENDSPLIT_OK ? request_facts(request) : 0;
    double *cycle = malloc(((size_t)count + facts + 1) * sizeof *cycle);
    if (cycle == NULL) {
        request_free(request);
        return TRENDSPLIT_NO_MEMORY;
    }
    if (status == TRENDSPLIT_OK) {
        status = request_split(request, series, count, 1, 0, want_trend != 0 ? output : NULL,
                               want_trend != 0 ? NULL : cycle + facts, NULL,
                               cycle, &first, &end, NULL, 0, NULL);
    }
    if (status == TRENDSPLIT_OK && want_trend == 0) {
        memcpy(output, cycle, (size_t)count * sizeof *output);
    }
    free(cycle);
    request_free(request);
    return status;
}

/* Each case through a request for a band-pass filter, its variant, band
 * and leads drawn from the weight's bits (the whole-sample filters by their
 * direct sums below 1,024 values, by the transform from there). */
static int32_t TRENDSPLIT_CALL through_band_pass(const double *series, uint32_t count, double lambda,
                                                 double *output, int32_t want_trend) {
    static const char *const variants[] = {"full-sample", "fixed", "fixed-random-walk", "stationary"};
    uint64_t bits;
    uint32_t first, end;
    trendsplit_request *request = request_of(lambda, &bits);
    if (request == NULL) {
        return TRENDSPLIT_NO_MEMORY;
    }
    const unsigned variant = (unsigned)((bits >> 50) % 4);
    char periods[32];
    snprintf(periods, sizeof periods, "%u,%u", 2 + (unsigned)((bits >> 53) % 5), 8 + (unsigned)((bits >> 47) % 30));
    int32_t status = request_set_text(request, "method", "band-pass");
    status = status != TRENDSPLIT_OK ? status
                                     : request_set_text(request, "variant", variants[variant]);
    status = status != TRENDSPLIT_OK ? status : request_set_text(request, "periods", periods);
    status = status != TRENDSPLIT_OK ? status : request_set(request, "leads", (double)(1 + (bits >> 44) % 12));
    status = status != TRENDSPLIT_OK ? status
                                     : request_split(request, series, count, 1, 0, want_trend != 0 ? output : NULL,
                                                     want_trend != 0 ? NULL : output, NULL, NULL, &first, &end, NULL,
                                                     0, NULL);
    request_free(request);
    return status;
}

int main(int argc, char **argv) {
    const int one_sided = argc == 4 && strcmp(argv[3], "one-sided") == 0;
    const int smoothed = argc == 4 && strcmp(argv[3], "smoother") == 0;
    const int logarithm = argc == 4 && strcmp(argv[3], "logarithm") == 0;
    const int regression = argc == 4 && strcmp(argv[3], "regression") == 0;
    const int iterated = argc == 4 && strcmp(argv[3], "boosted") == 0;
    const int band_pass = argc == 4 && strcmp(argv[3], "band-pass") == 0;
    if (argc < 2 || argc > 4 ||
        (argc == 4 && !one_sided && !smoothed && !logarithm && !regression && !iterated && !band_pass)) {
        fprintf(stderr, "usage: digest_host LIBRARY [COMPANION "
                        "[one-sided|smoother|logarithm|regression|boosted|band-pass]]\n");
        return 2;
    }
    trendsplit_function function = (trendsplit_function)find(argv[1], "trendsplit");
    if (function == NULL) {
        fprintf(stderr, "digest_host: cannot load trendsplit from %s\n", argv[1]);
        return 1;
    }
    if (argc >= 3) {
        /* The companion's one-sided pass has the signature of trendsplit(). */
        const kernel_function kernel = (kernel_function)find(argv[2], "trendsplit_kernel");
        columns = (columns_function)find(argv[2], "trendsplit_columns");
        function = (trendsplit_function)find(argv[2], "trendsplit_one_sided");
        if (columns == NULL || kernel == NULL || function == NULL) {
            fprintf(stderr, "digest_host: cannot load the companion's functions from %s\n", argv[2]);
            return 1;
        }
        smoother = (smoother_function)find(argv[2], "trendsplit_smoother");
        bands = (bands_function)find(argv[2], "trendsplit_bands");
        choose = (choose_function)find(argv[2], "trendsplit_choose_lambda");
        if (smoothed && (smoother == NULL || bands == NULL || choose == NULL)) {
            fprintf(stderr, "digest_host: cannot load the companion's smoother from %s\n", argv[2]);
            return 1;
        }
        split = (split_function)find(argv[2], "trendsplit_split");
        if (logarithm && split == NULL) {
            fprintf(stderr, "digest_host: cannot load the companion's split from %s\n", argv[2]);
            return 1;
        }
        request_create = (request_create_function)find(argv[2], "trendsplit_request_create");
        request_free = (request_free_function)find(argv[2], "trendsplit_request_free");
        request_set = (request_set_function)find(argv[2], "trendsplit_request_set");
        request_set_text = (request_set_text_function)find(argv[2], "trendsplit_request_set_text");
        request_split = (request_split_function)find(argv[2], "trendsplit_request_split");
        request_facts = (request_facts_function)find(argv[2], "trendsplit_request_facts");
        if ((regression || iterated || band_pass) && (request_create == NULL || request_free == NULL || request_set == NULL ||
                                         request_set_text == NULL || request_split == NULL || request_facts == NULL)) {
            fprintf(stderr, "digest_host: cannot load the companion's request from %s\n", argv[2]);
            return 1;
        }
        if (regression) {
            fprintf(stderr, "digest_host: trendsplit_request_split, the regression filter\n");
            function = through_regression;
        } else if (band_pass) {
            fprintf(stderr, "digest_host: trendsplit_request_split, the band-pass filters\n");
            function = through_band_pass;
        } else if (iterated) {
            fprintf(stderr, "digest_host: trendsplit_request_split, the iterated smoother\n");
            function = through_boosted;
        } else if (smoothed) {
            fprintf(stderr, "digest_host: trendsplit_smoother, trendsplit_bands, trendsplit_choose_lambda\n");
            function = through_smoother;
        } else if (logarithm) {
            fprintf(stderr, "digest_host: trendsplit_split of the logarithm\n");
            function = through_logarithm;
        } else if (one_sided) {
            fprintf(stderr, "digest_host: trendsplit_one_sided\n");
        } else {
            fprintf(stderr, "digest_host: trendsplit_columns with the %s kernel\n", kernel());
            function = through_columns;
        }
    }
    return print_case_digests(function, stdout);
}
