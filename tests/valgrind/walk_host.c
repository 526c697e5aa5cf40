/* Walks every path of trendsplit on exactly sized heap arrays, for memcheck:
 * sizes 0 to 40, every status, both flags, in place and apart. Prints
 * "N passed, N failed" and exits non-zero on an unexpected status. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "trendsplit.h"

int main(void) {
    const double weights[] = {1600.0, 0.0, -2.0, -1.0, 1.0e16, 0.0 / 0.0};
    int passed = 0, failed = 0;
    for (uint32_t n = 0; n <= 40; ++n) {
        for (size_t w = 0; w < sizeof weights / sizeof weights[0]; ++w) {
            for (int32_t flag = 0; flag < 2; ++flag) {
                for (int in_place = 0; in_place < 2; ++in_place) {
                    /* Exactly n doubles each, so that memcheck sees any access past them. */
                    double *series = n ? malloc(n * sizeof(double)) : NULL;
                    double *output = n && !in_place ? malloc(n * sizeof(double)) : NULL;
                    for (uint32_t i = 0; i < n; ++i) {
                        series[i] = 100.0 + (double)((i * 37u) % 11u);
                        if (output != NULL) {
                            output[i] = -7.25;
                        }
                    }
                    double *target = in_place ? series : output;
                    const int32_t status = trendsplit(series, n, weights[w], target, flag);
                    int32_t expected = TRENDSPLIT_OK;
                    if (n < TRENDSPLIT_MIN_COUNT) {
                        expected = TRENDSPLIT_TOO_SHORT;
                    } else if (weights[w] == -1.0 || weights[w] == 1.0e16) {
                        expected = TRENDSPLIT_ZERO_PIVOT;
                    }
                    /* Reading every output element checks that all of it is defined. */
                    double sum = 0.0;
                    for (uint32_t i = 0; i < n; ++i) {
                        sum += target[i] == target[i] ? target[i] : 1.0;
                    }
                    if (status == expected && sum == sum) {
                        ++passed;
                    } else {
                        ++failed;
                        printf("FAIL: n = %u, lambda = %g, flag %d, %s: status %d\n", n, weights[w], flag,
                               in_place ? "in place" : "apart", status);
                    }
                    free(series);
                    free(output);
                }
            }
        }
    }
    /* Arrays that cannot exist: three of 2^32 - 1 doubles. */
    if (trendsplit(NULL, 0xFFFFFFFFu, 1600.0, NULL, 1) == TRENDSPLIT_NO_MEMORY) {
        ++passed;
    } else {
        ++failed;
        printf("FAIL: impossible arrays did not give status 2\n");
    }
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
