/* A program built against an installed trendsplit's companion: a table of
 * two series split in one call, and a refusal put in the library's words. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <trendsplit_companion.h>

int main(void) {
    /* Two columns one after the other; the second starts a date late. */
    const double table[16] = {1, 4, 2, 8, 5, 7, 3, 9, NAN, 2, 4, 3, 6, 5, 7, 8};
    double trend[16], alone[7];
    uint32_t first[2], end[2], failed[2];
    char words[256];
    int passed = trendsplit_split(table, 8, 2, 0.0, 0, trend, NULL, first, end, failed, NULL, 0) == TRENDSPLIT_OK &&
                 trendsplit(table + 9, 7, 0.0, alone, 1) == TRENDSPLIT_OK && isnan(trend[8]) && trend[15] == alone[6];
    const double short_table[4] = {1, 2, 3, 4};
    passed = passed &&
             trendsplit_split(short_table, 4, 1, 1600.0, 0, trend, NULL, first, end, failed, NULL, 0) ==
                 TRENDSPLIT_TOO_SHORT;
    trendsplit_describe(TRENDSPLIT_TOO_SHORT, "gdp", NULL, 4.0, words, sizeof words);
    passed = passed && strcmp(words, "gdp has 4 observations; at least 6 are needed") == 0;
    printf("%d passed, %d failed\n", passed, !passed);
    return passed ? 0 : 1;
}
