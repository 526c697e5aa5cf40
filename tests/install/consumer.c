/* A program built against an installed trendsplit. */
#include <stdio.h>

#include <trendsplit.h>

/* With a weight of 0 the trend is expected to equal the series, so trend[3] must be y[3], which is
   8.0. */
int main(void) {
    const double y[8] = {1.0, 4.0, 2.0, 8.0, 5.0, 7.0, 3.0, 9.0};
    double trend[8];
    if (trendsplit(y, 8, 0.0, trend, 1) != TRENDSPLIT_OK || trend[3] != 8.0) {
        printf("0 passed, 1 failed\n");
        return 1;
    }
    printf("1 passed, 0 failed\n");
    return 0;
}
