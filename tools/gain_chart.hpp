// A chart of the filter's gain: the share of a cycle's amplitude that goes
// to the trend and to the cycle, against the cycle's period.
#ifndef TRENDSPLIT_TOOLS_GAIN_CHART_HPP
#define TRENDSPLIT_TOOLS_GAIN_CHART_HPP

#include <optional>
#include <string>

// An SVG chart of the gains of the infinite-sample filter under `lambda`, on
// a logarithmic axis of periods in observations (and in years when
// `per_year` observations make a year), with the cut-off period, where both
// gains are 1/2, marked: `cutoff_period` when the user chose the weight by
// it, otherwise found on the gain. `source`, when not empty, follows the
// weight in the title: where it comes from, such as "(by gcv, of gdp)".
std::string render_gain_chart(double lambda, std::optional<double> per_year, std::optional<double> cutoff_period,
                              const std::string& source);

#endif
