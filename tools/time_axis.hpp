// The time axis of a long table: the column whose name says it holds the
// dates, and each group's rows in the order of those dates, so that a file
// whose rows are not sorted splits as the sorted one does.
#ifndef TRENDSPLIT_TOOLS_TIME_AXIS_HPP
#define TRENDSPLIT_TOOLS_TIME_AXIS_HPP

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "series_table.hpp"

// Whether a header name says that its column holds dates: year, date, time,
// t, period, quarter, month, week, day or yr, in any case.
bool names_time_axis(std::string_view name);

// A date as a number that sorts as the dates do: 1995, 1995Q2 (also 1995-Q2,
// 1995 Q2, 1995q2), 1995M04, 1995-04, 1995-04-17 and 1995/04/17 as
// year * 10000 + month * 100 + day (a quarter by its first month). Nothing for
// any other text.
std::optional<double> date_key(std::string_view cell);

// The observations per year that a column of dates shows, by the library's
// date rule on their spacing (trendsplit_dates_per_year): years 1, quarters
// 4, months 12 (1995-04, 1995M04, 1995-04-01), weeks 52, business days 260;
// 0 for anything else, a cell that is no date among them, and dates in no
// order (four-digit ids are no years). Rows in `order` (as
// order_along_time() gives it; empty: the file's order); with groups, the
// first group's.
double observations_per_year(const SeriesTable& table, const TextColumn& dates, const RowOrder& order);

// The rows of each group in the order of the time column `time`, one of the
// table's kept text columns: each cell a number (read with `decimal_mark`),
// or, where one is not, each cell a date (date_key()) of one form (years,
// quarters, months or days). Returns
//   nothing      the first cell is neither: the column is no time axis, and
//                the rows stay in the file's order;
//   no rows      every group's rows already follow their dates;
//   the rows     otherwise: group after group (in table.group_names' order),
//                each group's rows along their dates.
// Throws InputError, naming the cell, for a cell that is not of the first
// cell's kind or form, and, naming both lines, for a date repeated in a group.
std::optional<RowOrder> order_along_time(const SeriesTable& table, const TextColumn& time,
                                         const std::vector<std::string>& header, const std::string& source,
                                         char decimal_mark);

#endif
