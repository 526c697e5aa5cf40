#include "time_axis.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "input_error.hpp"
#include "trendsplit_companion.h"

namespace {

// Reads the key of every cell of `time` through `key_of`, into `keys` when
// given, and whether each group's keys rise strictly in the file's order.
// False at the first cell that has no key.
template <class KeyOf>
bool read_keys(const SeriesTable& table, const TextColumn& time, KeyOf key_of, std::vector<double>* keys,
               bool& rising) {
    TextCursor cells(table, time, 0);
    std::vector<double> last(table.group_names.size(), -std::numeric_limits<double>::infinity());
    rising = true;
    for (std::size_t row = 0; row < table.rows; ++row) {
        const std::optional<double> key = key_of(cells.next());
        if (!key) {
            return false;
        }
        double& before = last[table.group_of_row[row]];
        rising = rising && *key > before;
        before = *key;
        if (keys != nullptr) {
            keys->push_back(*key);
        }
    }
    return true;
}

[[noreturn]] void refuse_repeat(const SeriesTable& table, const TextColumn& time,
                                const std::vector<std::string>& header, const std::string& source,
                                std::size_t earlier, std::size_t later) {
    TextCursor cell(table, time, later);
    throw InputError(at_line(source, table.line_of_row(later)) + describe_column(header, time.column) + " (group '" +
                     printable(table.group_names[table.group_of_row[later]]) + "'): the date '" +
                     printable(cell.next()) + "' is also on line " + std::to_string(table.line_of_row(earlier)) +
                     "; each date may stand once in a group");
}

// A date's form, by observations per year: 1 a year, 4 a quarter, 12 a
// month, 365 a day; 0 for text that is no date.
int date_form(std::string_view cell) {
    return trendsplit_date_of_text(cell.data(), static_cast<std::uint32_t>(cell.size()), nullptr, nullptr, nullptr);
}

// Refuses the first cell of `time` for which `fits` is false, naming it and
// the first cell, whose kind it lacks (`kind`: "a number", "a date", "a
// quarter", ...). Returns when every cell fits.
template <class Fits>
void refuse_misfit(const SeriesTable& table, const TextColumn& time, const std::vector<std::string>& header,
                   const std::string& source, Fits fits, const char* kind) {
    TextCursor cells(table, time, 0);
    std::string first;
    for (std::size_t row = 0; row < table.rows; ++row) {
        const std::string_view cell = cells.next();
        if (row == 0) {
            first = cell;
        } else if (!fits(cell)) {
            throw InputError(at_line(source, table.line_of_row(row)) + describe_column(header, time.column) +
                             (table.grouped() ? " (group '" + printable(table.group_names[table.group_of_row[row]]) +
                                                    "')"
                                              : std::string()) +
                             ": '" + printable(cell) + "' is not " + kind + ", while the first cell, '" +
                             printable(first) + "', is; a time axis holds one kind of date throughout");
        }
    }
}

}  // namespace

bool names_time_axis(std::string_view name) { return trendsplit_names_time_axis(std::string(name).c_str()) != 0; }

std::optional<double> date_key(std::string_view cell) {
    std::int32_t year = 0, month = 0, day = 0;
    if (trendsplit_date_of_text(cell.data(), static_cast<std::uint32_t>(cell.size()), &year, &month, &day) == 0) {
        return std::nullopt;
    }
    return year * 10000.0 + month * 100.0 + day;
}

double observations_per_year(const SeriesTable& table, const TextColumn& dates, const RowOrder& order) {
    // The first group's dates (every row's, without groups), in the order
    // of the time axis, all of one form: the library's date rule reads their
    // spacing, a year, a quarter or a month standing for its first day.
    std::vector<std::int32_t> years, months, days;
    int form = 0;  // the first date's form: dates of several forms are none
    const auto take = [&](std::size_t row) {
        const std::string_view cell = TextCursor(table, dates, row).next();
        const std::optional<double> key = date_key(cell);
        if (!key || (form != 0 && date_form(cell) != form)) {
            return false;
        }
        form = date_form(cell);
        const auto whole = static_cast<std::int64_t>(*key);
        years.push_back(static_cast<std::int32_t>(whole / 10000));
        months.push_back(static_cast<std::int32_t>(std::max<std::int64_t>(whole / 100 % 100, 1)));
        days.push_back(static_cast<std::int32_t>(std::max<std::int64_t>(whole % 100, 1)));
        return true;
    };
    const std::uint32_t first_group = table.grouped() && table.rows > 0 ? table.group_of_row[order.empty() ? 0 : order[0]] : 0;
    for (std::size_t k = 0; k < table.rows; ++k) {
        const std::size_t row = order.empty() ? k : order[k];
        if (table.grouped() && table.group_of_row[row] != first_group) {
            if (!order.empty()) {
                break;  // the first group's rows come first, and are done
            }
            continue;
        }
        if (!take(row)) {
            return 0.0;
        }
    }
    return trendsplit_dates_per_year(years.data(), months.data(), days.data(),
                                     static_cast<std::uint32_t>(years.size()));
}

std::optional<RowOrder> order_along_time(const SeriesTable& table, const TextColumn& time,
                                         const std::vector<std::string>& header, const std::string& source,
                                         char decimal_mark) {
    const auto as_number = [&](std::string_view cell) { return parse_number(cell, nullptr, decimal_mark); };
    const auto as_date = [](std::string_view cell) { return date_key(cell); };
    // A first pass keeps nothing per row: files in date order, the usual
    // case, need no order at all.
    // The first cell decides the kind: a column that starts with a number or
    // a date and then holds something else is refused, naming that cell; one
    // that starts with neither is no time axis.
    bool rising = true, numbers = true;
    if (!read_keys(table, time, as_number, nullptr, rising)) {
        numbers = false;
        if (!read_keys(table, time, as_date, nullptr, rising)) {
            const std::string_view first = table.rows > 0 ? TextCursor(table, time, 0).next() : std::string_view();
            if (as_number(first)) {
                refuse_misfit(table, time, header, source, [&](std::string_view cell) { return as_number(cell).has_value(); },
                              "a number");
            }
            if (as_date(first)) {
                refuse_misfit(table, time, header, source, [](std::string_view cell) { return date_key(cell).has_value(); },
                              "a date");
            }
            return std::nullopt;
        }
    }
    if (!numbers && table.rows > 0) {
        const int form = date_form(TextCursor(table, time, 0).next());
        refuse_misfit(table, time, header, source, [&](std::string_view cell) { return date_form(cell) == form; },
                      form == 1 ? "a year" : form == 4 ? "a quarter" : form == 12 ? "a month" : "a day");
    }
    if (rising) {
        return RowOrder();
    }
    std::vector<double> keys;
    keys.reserve(table.rows);
    if (numbers) {
        read_keys(table, time, as_number, &keys, rising);
    } else {
        read_keys(table, time, as_date, &keys, rising);
    }
    // The rows grouped, in the file's order within each group, then each
    // group's sorted by date; equal dates stay in the file's order.
    std::vector<std::size_t> start(table.group_names.size() + 1, 0);
    for (const std::uint32_t group : table.group_of_row) {
        ++start[group + 1];
    }
    for (std::size_t g = 1; g < start.size(); ++g) {
        start[g] += start[g - 1];
    }
    RowOrder order(table.rows);
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (std::uint32_t row = 0; row < table.rows; ++row) {
        order[next[table.group_of_row[row]]++] = row;
    }
    const auto by_date = [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; };
    std::size_t first_repeat = table.rows, its_earlier = 0;
    for (std::size_t g = 0; g + 1 < start.size(); ++g) {
        std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(start[g]),
                         order.begin() + static_cast<std::ptrdiff_t>(start[g + 1]), by_date);
        for (std::size_t j = start[g] + 1; j < start[g + 1]; ++j) {
            if (keys[order[j]] == keys[order[j - 1]] && order[j] < first_repeat) {
                first_repeat = order[j];
                its_earlier = order[j - 1];
            }
        }
    }
    if (first_repeat != table.rows) {
        refuse_repeat(table, time, header, source, its_earlier, first_repeat);
    }
    return order;
}
