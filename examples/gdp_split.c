/* Prints the trend and the cycle of a quarterly series read from a CSV file
 * with a header row and two columns, a label and a value:
 *
 *     gdp_split data/us-real-gdp-quarterly.csv [lambda]
 *
 * The weight defaults to 1600, the usual one for quarterly data. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "trendsplit.h"

enum { MAX_ROWS = 4096, LABEL_SIZE = 32 };

static char labels[MAX_ROWS][LABEL_SIZE];
static double values[MAX_ROWS];
static double trend[MAX_ROWS];
static double cycle[MAX_ROWS];

/* Reads "label,value" rows after the header; returns the row count, or -1. */
static int read_series(const char *path) {
    FILE *file = fopen(path, "r");
    if (file == NULL) {
        fprintf(stderr, "gdp_split: cannot open %s\n", path);
        return -1;
    }
    char line[256];
    int rows = 0;
    int line_number = 0;
    while (fgets(line, sizeof line, file) != NULL) {
        ++line_number;
        if (line_number == 1 || line[0] == '\n' || line[0] == '\r') {
            continue;
        }
        char *comma = strchr(line, ',');
        char *end = NULL;
        if (comma == NULL || rows == MAX_ROWS || (size_t)(comma - line) >= LABEL_SIZE) {
            fprintf(stderr, "gdp_split: %s:%d: expected 'label,value'\n", path, line_number);
            fclose(file);
            return -1;
        }
        *comma = '\0';
        values[rows] = strtod(comma + 1, &end);
        if (end == comma + 1 || strspn(end, "\r\n") != strlen(end)) {
            fprintf(stderr, "gdp_split: %s:%d: '%s' is not a number\n", path, line_number,
                    comma + 1);
            fclose(file);
            return -1;
        }
        strcpy(labels[rows], line);
        ++rows;
    }
    fclose(file);
    return rows;
}

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: gdp_split FILE.csv [lambda]\n");
        return 2;
    }
    const double lambda = argc == 3 ? strtod(argv[2], NULL) : 1600.0;
    const int rows = read_series(argv[1]);
    if (rows < 0) {
        return 2;
    }

    int32_t status = trendsplit(values, (uint32_t)rows, lambda, trend, 1);
    if (status == TRENDSPLIT_OK) {
        status = trendsplit(values, (uint32_t)rows, lambda, cycle, 0);
    }
    if (status != TRENDSPLIT_OK) {
        fprintf(stderr, "gdp_split: trendsplit returned status %d\n", (int)status);
        return 1;
    }

    printf("%-8s %12s %12s %10s\n", "period", "value", "trend", "cycle");
    for (int i = 0; i < rows; ++i) {
        printf("%-8s %12.3f %12.3f %10.3f\n", labels[i], values[i], trend[i], cycle[i]);
    }
    return 0;
}
