// Writing the trend and cycle of each series as CSV.
#ifndef TRENDSPLIT_TOOLS_RESULT_TABLE_HPP
#define TRENDSPLIT_TOOLS_RESULT_TABLE_HPP

#include <string>
#include <string_view>
#include <vector>

#include "output_file.hpp"
#include "series_table.hpp"
#include "split_series.hpp"

enum class Parts { trend_and_cycle, trend_only, cycle_only };

// `field` as a CSV field: quoted, with doubled quotes, when it holds a comma,
// a quote, a line break or blanks at either end.
std::string csv_field(std::string_view field);

// A column of the output: its name, and where it comes from, for messages
// ("column 3 (x)", "the trend of column 3 (x)").
struct ResultColumn {
    std::string name;
    std::string origin;
};

// The columns that write_result_table writes, in order.
std::vector<ResultColumn> result_header(const SeriesTable& table, const std::vector<SplitSeries>& splits, Parts parts,
                                        Sides sides, bool bands = false);

// Writes the label column, then for each series its values and the chosen
// parts of the chosen trends. With one series the part columns are named
// "trend" and "cycle"; with several, NAME_trend and NAME_cycle. With both
// trends, the one-sided columns follow, named one_sided_trend and
// one_sided_cycle (NAME_one_sided_trend, ...). With `bands`, the band of
// the trend (the two-sided one, unless the one-sided is the only one)
// follows that trend's columns, named trend_lower and trend_upper
// (NAME_trend_lower, ...). A date without a value is an empty cell.
void write_result_table(OutputFile& file, const SeriesTable& table, const std::vector<SplitSeries>& splits,
                        Parts parts, Sides sides, bool bands = false);

#endif
