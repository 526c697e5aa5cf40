/* Calls trendsplit through the import library and the public header, as a
 * host linked at build time does: the declared calling convention and the
 * decorated import name must meet the DLL's export. */
#include <stdio.h>

#include "trendsplit.h"

int main(void) {
    double y[8] = {2710.3, 2778.8, 2775.5, 2785.2, 2847.7, 2834.4, 2839.0, 2802.6};
    double trend[8];
    const int32_t status = trendsplit(y, 8, 0.0, trend, 1);
    const int ok = status == TRENDSPLIT_OK && trend[0] == y[0] && trend[7] == y[7] &&
                   trendsplit(y, 3, 1600.0, trend, 1) == TRENDSPLIT_TOO_SHORT;
    printf("%d passed, %d failed\n", ok, !ok);
    return ok ? 0 : 1;
}
