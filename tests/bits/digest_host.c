/* Loads the library named on the command line, as a host does, and prints the
 * digests of the fixed case set: through trendsplit(), through the companion's
 * tables, or through its one-sided pass.
 *   digest_host LIBRARY [COMPANION [one-sided]] */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bit_cases.h"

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

int main(int argc, char **argv) {
    const int one_sided = argc == 4 && strcmp(argv[3], "one-sided") == 0;
    if (argc < 2 || argc > 4 || (argc == 4 && !one_sided)) {
        fprintf(stderr, "usage: digest_host LIBRARY [COMPANION [one-sided]]\n");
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
        if (one_sided) {
            fprintf(stderr, "digest_host: trendsplit_one_sided\n");
        } else {
            fprintf(stderr, "digest_host: trendsplit_columns with the %s kernel\n", kernel());
            function = through_columns;
        }
    }
    return print_case_digests(function, stdout);
}
