// The date rule: how many observations a year a series' dates show, from
// their spacing on the calendar, so that every front end that knows its
// series' dates (the tool's labels, a pandas index, an R zoo or xts index,
// a data frame's date column) chooses the default weight alike; and which
// texts are dates, and which column names say that a column holds them.

#include <cstddef>
#include <cstdint>
#include <new>

#include "trendsplit_companion.h"

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar (the
// civil-from-days inverse: eras of 400 years of 146097 days).
std::int64_t day_number(std::int64_t year, std::int64_t month, std::int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t of_era = year - era * 400;
    const std::int64_t of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t of_era_days = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
    return era * 146097 + of_era_days - 719468;
}

bool leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::int64_t days_in_month(std::int64_t year, std::int64_t month) {
    return month == 2 ? (leap(year) ? 29 : 28) : (month == 4 || month == 6 || month == 9 || month == 11) ? 30 : 31;
}

}  // namespace

extern "C" TRENDSPLIT_EXPORT double TRENDSPLIT_CALL trendsplit_dates_per_year(const std::int32_t* years,
                                                                             const std::int32_t* months,
                                                                             const std::int32_t* days,
                                                                             std::uint32_t count) noexcept {
    if (years == nullptr || months == nullptr || days == nullptr || count < 2) {
        return 0.0;
    }
    // Every date a real one; the steps between them in whole months and in
    // days; where each falls in its month, from its start and from its end.
    std::int64_t month_step = 0, day_step = 0;
    bool months_even = true, days_even = true, business = true;
    std::int64_t from_start_low = 31, from_start_high = 0, from_end_low = 31, from_end_high = 0;
    std::int64_t before_month = 0, before_day = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int64_t year = years[i], month = months[i], day = days[i];
        if (month < 1 || month > 12 || day < 1 || year < -100000 || year > 100000 || day > days_in_month(year, month)) {
            return 0.0;
        }
        const std::int64_t month_index = year * 12 + (month - 1), day_index = day_number(year, month, day);
        const std::int64_t from_start = day - 1, from_end = days_in_month(year, month) - day;
        from_start_low = from_start < from_start_low ? from_start : from_start_low;
        from_start_high = from_start > from_start_high ? from_start : from_start_high;
        from_end_low = from_end < from_end_low ? from_end : from_end_low;
        from_end_high = from_end > from_end_high ? from_end : from_end_high;
        // 1970-01-01 was a Thursday: day 0 of the week is Monday.
        const std::int64_t weekday = ((day_index % 7) + 7 + 3) % 7;
        business = business && weekday < 5;
        if (i > 0) {
            const std::int64_t months_apart = month_index - before_month, days_apart = day_index - before_day;
            if (i == 1) {
                month_step = months_apart;
                day_step = days_apart;
            }
            months_even = months_even && months_apart == month_step;
            days_even = days_even && days_apart == day_step;
            // Business days: the next weekday, across a weekend from a Friday.
            business = business && (days_apart == 1 || (days_apart == 3 && weekday == 0));
        }
        before_month = month_index;
        before_day = day_index;
    }
    // Steps of whole months, each date at about the same place in its month
    // (within four days of its start, or of its end: month ends and the last
    // business day of a month alike).
    const bool same_place = from_start_high - from_start_low <= 3 || from_end_high - from_end_low <= 3;
    if (months_even && same_place && (month_step == 12 || month_step == 3 || month_step == 1)) {
        return month_step == 12 ? 1.0 : month_step == 3 ? 4.0 : 12.0;
    }
    if (days_even && day_step == 7) {
        return 52.0;
    }
    return business && !days_even ? 260.0 : 0.0;
}

namespace {

// Reads `digits` decimal digits at text[*at], advancing *at; -1 when they
// are not all there.
int digits_at(const char* text, std::uint32_t length, std::uint32_t* at, std::uint32_t digits) {
    if (length < *at + digits) {
        return -1;
    }
    int value = 0;
    for (std::uint32_t k = 0; k < digits; ++k) {
        const char c = text[*at + k];
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    *at += digits;
    return value;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_date_of_text(const char* text,
                                                                                 std::uint32_t length,
                                                                                 std::int32_t* year,
                                                                                 std::int32_t* month,
                                                                                 std::int32_t* day) noexcept {
    if (text == nullptr) {
        return 0;
    }
    std::uint32_t at = 0;
    const int y = digits_at(text, length, &at, 4);
    if (y < 0) {
        return 0;
    }
    int m = 0, d = 0, form = 0;
    const char* const rest = text + at;
    const std::uint32_t left = length - at;
    std::uint32_t next = 0;
    if (left == 0) {
        form = 1;
    } else if (lower(rest[0]) == 'q' || (left > 1 && (rest[0] == '-' || rest[0] == ' ') && lower(rest[1]) == 'q')) {
        next = lower(rest[0]) == 'q' ? 1 : 2;
        const int quarter = digits_at(rest, left, &next, 1);
        if (quarter < 1 || quarter > 4 || next != left) {
            return 0;
        }
        m = 3 * quarter - 2;
        form = 4;
    } else if (lower(rest[0]) == 'm') {
        next = 1;
        m = digits_at(rest, left, &next, 2);
        if (m < 1 || m > 12 || next != left) {
            return 0;
        }
        form = 12;
    } else if (rest[0] == '-' || rest[0] == '/') {
        const char separator = rest[0];
        next = 1;
        m = digits_at(rest, left, &next, 2);
        if (m < 1 || m > 12) {
            return 0;
        }
        form = 12;
        if (next < left) {
            if (rest[next] != separator) {
                return 0;
            }
            ++next;
            d = digits_at(rest, left, &next, 2);
            if (d < 1 || d > 31 || next != left) {
                return 0;
            }
            form = 365;
        }
    } else {
        return 0;
    }
    if (year != nullptr) {
        *year = y;
    }
    if (month != nullptr) {
        *month = m;
    }
    if (day != nullptr) {
        *day = d;
    }
    return form;
}

extern "C" TRENDSPLIT_EXPORT double TRENDSPLIT_CALL trendsplit_labels_per_year(const char* const* labels,
                                                                              const std::uint32_t* lengths,
                                                                              std::uint32_t count) noexcept {
    if (labels == nullptr || lengths == nullptr || count < 2) {
        return 0.0;
    }
    // Every label a date of one form; a year, a quarter or a month stands
    // for its first day.
    std::int32_t* const parts = new (std::nothrow) std::int32_t[3 * std::size_t{count}];
    if (parts == nullptr) {
        return 0.0;
    }
    std::int32_t* const years = parts;
    std::int32_t* const months = parts + count;
    std::int32_t* const days = parts + 2 * std::size_t{count};
    std::int32_t form = 0;
    bool dates = true;
    for (std::uint32_t k = 0; k < count && dates; ++k) {
        const std::int32_t this_form = trendsplit_date_of_text(labels[k], lengths[k], &years[k], &months[k], &days[k]);
        dates = this_form != 0 && (k == 0 || this_form == form);
        form = this_form;
        months[k] = months[k] > 0 ? months[k] : 1;
        days[k] = days[k] > 0 ? days[k] : 1;
    }
    const double per_year = dates ? trendsplit_dates_per_year(years, months, days, count) : 0.0;
    delete[] parts;
    return per_year;
}

extern "C" TRENDSPLIT_EXPORT std::int32_t TRENDSPLIT_CALL trendsplit_names_time_axis(const char* name) noexcept {
    if (name == nullptr) {
        return 0;
    }
    static const char* const kWords[] = {"year", "date", "time", "t", "period", "quarter", "month", "week", "day", "yr"};
    for (const char* word : kWords) {
        std::size_t k = 0;
        while (word[k] != '\0' && lower(name[k]) == word[k]) {
            ++k;
        }
        if (word[k] == '\0' && name[k] == '\0') {
            return 1;
        }
    }
    return 0;
}
