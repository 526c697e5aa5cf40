/* Writes the cases that the language front ends (Octave, R) must reproduce
 * bit for bit, with the C library's own results: random series of 6 to 400
 * observations, some with leading and trailing NaN, under the usual weights,
 * two-sided and one-sided, each result from one call of trendsplit() or
 * trendsplit_one_sided() on the series' span, NaN outside it.
 *
 * The file is little-endian binary64 throughout: the number of cases, then
 * per case n, lambda, one_sided (0 or 1), y[0..n-1] and result[0..n-1].
 *   reference_values FILE */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "trendsplit_companion.h"

enum { kCases = 320 };

static uint64_t state = 20261215u;

static uint64_t next_random(void) {
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

/* A uniform number in [0, 1) from 53 random bits. */
static double uniform(void) { return (double)(next_random() >> 11) / 9007199254740992.0; }

static int put(FILE *file, double value) {
    unsigned char bytes[8];
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    for (int k = 0; k < 8; ++k) {
        bytes[k] = (unsigned char)(bits >> (8 * k));
    }
    return fwrite(bytes, 1, 8, file) == 8;
}

int main(int argc, char **argv) {
    static const double weights[] = {0.0, 6.25, 100.0, 1600.0, 14400.0, 129600.0, 1e6, 1e10};
    if (argc != 2) {
        fprintf(stderr, "usage: reference_values FILE\n");
        return 2;
    }
    FILE *file = fopen(argv[1], "wb");
    if (file == NULL) {
        perror(argv[1]);
        return 1;
    }
    int ok = put(file, kCases);
    for (int k = 0; k < kCases && ok; ++k) {
        const uint32_t n = 6 + (uint32_t)(next_random() % 395);
        const double lambda = weights[next_random() % (sizeof weights / sizeof weights[0])];
        const int one_sided = k % 2;
        /* Up to a fifth of the values NaN at either end, at least 6 left. */
        const uint32_t lead = k % 3 == 0 ? (uint32_t)(next_random() % (n / 5 + 1)) : 0;
        const uint32_t trail = k % 5 == 0 ? (uint32_t)(next_random() % (n / 5 + 1)) : 0;
        double *y = malloc(n * sizeof *y), *result = malloc(n * sizeof *result);
        if (y == NULL || result == NULL || n - lead - trail < 6) {
            free(y);
            free(result);
            --k;
            continue;
        }
        double level = 100.0 * uniform() + 1.0;
        for (uint32_t i = 0; i < n; ++i) {
            level += uniform() - 0.45;
            y[i] = i < lead || i >= n - trail ? NAN : level + 5.0 * sin(0.3 * i) * uniform();
            result[i] = NAN;
        }
        const uint32_t count = n - lead - trail;
        const int32_t status = one_sided ? trendsplit_one_sided(y + lead, count, lambda, result + lead, 1)
                                         : trendsplit(y + lead, count, lambda, result + lead, 1);
        ok = status == TRENDSPLIT_OK && put(file, n) && put(file, lambda) && put(file, one_sided);
        for (uint32_t i = 0; i < n && ok; ++i) {
            ok = put(file, y[i]);
        }
        for (uint32_t i = 0; i < n && ok; ++i) {
            ok = put(file, result[i]);
        }
        free(y);
        free(result);
    }
    if (fclose(file) != 0 || !ok) {
        fprintf(stderr, "reference_values: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
