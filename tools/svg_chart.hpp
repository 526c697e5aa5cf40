// A self-contained SVG chart of the split: per series, an upper panel with
// the series and its trend and a lower panel with the cycle around zero.
#ifndef TRENDSPLIT_TOOLS_SVG_CHART_HPP
#define TRENDSPLIT_TOOLS_SVG_CHART_HPP

#include <string>
#include <vector>

#include "series_table.hpp"
#include "split_series.hpp"

// `labels` name the observations (the table's first column) and give the
// ticks of the time axis. However long the series, each line is drawn with at
// most four points per pixel column, so the chart stays small. Each panel
// names its weight: `lambda`, or with `criterion` (gcv, reml; NULL for
// none) each series' own, chosen by it; or, split by another method, that
// method (its title).
std::string render_chart(const TextCells& labels, const std::vector<SplitSeries>& splits, double lambda,
                         const char* criterion = nullptr, const std::string& method = "");

#endif
