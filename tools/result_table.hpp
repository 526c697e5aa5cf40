// Writing the trend and cycle of each series as CSV.
#ifndef TRENDSPLIT_TOOLS_RESULT_TABLE_HPP
#define TRENDSPLIT_TOOLS_RESULT_TABLE_HPP

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "series_columns.hpp"

enum class Parts { trend_and_cycle, trend_only, cycle_only };

struct SplitSeries {
    const Series* series;
    std::vector<double> trend;
    std::vector<double> cycle;
};

// The shortest decimal text that reads back as exactly `value`.
std::string format_number(double value);

// `field` as a CSV field: quoted, with doubled quotes, when it holds a comma,
// a quote, a line break or blanks at either end.
std::string csv_field(std::string_view field);

// Writes the label column, then for each series its values and the chosen
// parts. With one series the part columns are named "trend" and "cycle";
// with several, NAME_trend and NAME_cycle.
void write_result_table(std::ostream& out, const CsvTable& table, const std::vector<SplitSeries>& splits,
                        Parts parts);

#endif
