// Writing the trend and cycle of each series as CSV.
#ifndef TRENDSPLIT_TOOLS_RESULT_TABLE_HPP
#define TRENDSPLIT_TOOLS_RESULT_TABLE_HPP

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "series_table.hpp"

enum class Parts { trend_and_cycle, trend_only, cycle_only };

// A series and its trend. The cycle is not stored: cycle(i) forms it as the
// library does, series minus trend in binary64, bit for bit the library's.
struct SplitSeries {
    const Series* series;
    std::vector<double> trend;
    double cycle(std::size_t i) const { return series->values[i] - trend[i]; }
};

// The shortest decimal text that reads back as exactly `value`.
std::string format_number(double value);

// `field` as a CSV field: quoted, with doubled quotes, when it holds a comma,
// a quote, a line break or blanks at either end.
std::string csv_field(std::string_view field);

// Writes the label column, then for each series its values and the chosen
// parts. With one series the part columns are named "trend" and "cycle";
// with several, NAME_trend and NAME_cycle.
void write_result_table(std::ostream& out, const SeriesTable& table, const std::vector<SplitSeries>& splits,
                        Parts parts);

#endif
