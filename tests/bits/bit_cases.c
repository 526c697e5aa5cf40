#include "bit_cases.h"

#include <inttypes.h>
#include <stdlib.h>
#include <string.h>

static uint64_t next_random(uint64_t *state) {
    uint64_t z = (*state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

/* A drifting, noisy series built from exact integer conversions and one
 * correctly rounded division, so that every platform makes the same data. */
static void fill_series(double *series, uint32_t n, uint64_t seed) {
    uint64_t state = seed;
    for (uint32_t t = 0; t < n; ++t) {
        const int64_t noise = (int64_t)(next_random(&state) >> 43) - (1 << 20);
        series[t] = 1000.0 + 0.25 * (double)t + (double)noise / 1024.0;
    }
    if (seed % 5 == 0 && n > 3) { /* some series carry extreme values */
        series[1] = 1.0e300;
        series[2] = -4.9e-324;
        series[3] = -1.0e-300;
    }
}

static double from_bits(uint64_t bits) {
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

static uint64_t digest(int32_t status, const double *values, uint32_t n) {
    uint64_t hash = 0xCBF29CE484222325u;
    const uint32_t word = (uint32_t)status;
    for (int k = 0; k < 4; ++k) {
        hash = (hash ^ ((word >> (8 * k)) & 0xFFu)) * 0x100000001B3u;
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t bits = 0x7FF8000000000000u; /* the canonical NaN */
        if (values[i] == values[i]) {
            memcpy(&bits, &values[i], 8);
        }
        for (int k = 0; k < 8; ++k) {
            hash = (hash ^ ((bits >> (8 * k)) & 0xFFu)) * 0x100000001B3u;
        }
    }
    return hash;
}

int print_case_digests(trendsplit_function function, FILE *out) {
    static const uint32_t sizes[] = {0, 1, 5, 6, 7, 8, 9, 10, 13, 16, 31, 32, 64, 100, 203, 256, 500, 2000, 4097};
    enum { LARGEST = 4097 };
    const double weights[] = {0.0, -0.0, 0.5, 1.0, 6.25, 1600.0, 129600.0, 1.0e6, 1.0e10, 1.0e15,
                              1.0e16, -1.0, -2.0, -0.5, -0.25, 4.9e-324,
                              from_bits(0x7FF8000000000000u),  /* NaN */
                              from_bits(0x7FF0000000000000u),  /* +infinity */
                              from_bits(0xFFF0000000000000u)}; /* -infinity */
    const size_t size_count = sizeof sizes / sizeof sizes[0];
    const size_t weight_count = sizeof weights / sizeof weights[0];
    double *series = malloc(LARGEST * sizeof(double));
    double *output = malloc(LARGEST * sizeof(double));
    if (series == NULL || output == NULL) {
        free(series);
        free(output);
        return 1;
    }
    unsigned index = 0;
    for (size_t s = 0; s < size_count; ++s) {
        for (size_t w = 0; w < weight_count; ++w) {
            for (int32_t flag = 0; flag < 2; ++flag) {
                for (int in_place = 0; in_place < 2; ++in_place) {
                    const uint32_t n = sizes[s];
                    uint64_t weight_bits;
                    memcpy(&weight_bits, &weights[w], 8);
                    fill_series(series, n, index);
                    double *target = in_place ? series : output;
                    if (!in_place) {
                        for (uint32_t i = 0; i < n; ++i) {
                            output[i] = -7.25;
                        }
                    }
                    const int32_t status = function(series, n, weights[w], target, flag);
                    fprintf(out, "%u %" PRIu32 " %016" PRIx64 " %" PRId32 " %s %" PRId32 " %016" PRIx64 "\n",
                            index, n, weight_bits, flag, in_place ? "in-place" : "apart", status,
                            digest(status, target, n));
                    ++index;
                }
            }
        }
    }
    free(series);
    free(output);
    return 0;
}
