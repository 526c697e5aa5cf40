#include "svg_chart.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <functional>
#include <iterator>
#include <sstream>
#include <string_view>
#include <tuple>

#include "svg_parts.hpp"

namespace {

constexpr double kWidth = 960.0;
constexpr double kLeft = 90.0;    // room for the value ticks
constexpr double kRight = 30.0;
constexpr double kBlockHeight = 560.0;
constexpr double kUpperTop = 60.0;  // offsets within one series' block
constexpr double kUpperHeight = 280.0;
constexpr double kLowerTop = 380.0;
constexpr double kLowerHeight = 130.0;

using svg_colour::kBand;
using svg_colour::kCycle;
using svg_colour::kOneSided;
using svg_colour::kSeries;
using svg_colour::kTrend;

// Round tick positions covering [low, high]: steps of 1, 2 or 5 times a
// power of ten, about `target` of them, counted so that a span too narrow for
// the step to move a double still ends.
std::vector<double> value_ticks(double low, double high, int target) {
    const double span = high - low;
    if (!(span > 0.0)) {
        return {low};
    }
    const double raw = span / target;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double fraction = raw / magnitude;
    const double step = magnitude * (fraction < 1.5 ? 1.0 : fraction < 3.5 ? 2.0 : fraction < 7.5 ? 5.0 : 10.0);
    const double first = std::ceil(low / step);
    const double last = std::floor(high / step);
    if (!(last - first >= 0.0 && last - first <= 4.0 * target)) {
        return {low, high};
    }
    std::vector<double> ticks;
    for (int k = 0; k <= static_cast<int>(last - first); ++k) {
        const double tick = (first + k) * step;
        ticks.push_back(std::fabs(tick) < step * 1e-9 ? 0.0 : tick);
    }
    return ticks;
}

// A tick's value with as many digits as tell it from its neighbours.
std::string tick_text(double value, double spacing) {
    const double scale = std::max(std::fabs(value), spacing);
    const int digits = std::clamp(static_cast<int>(std::ceil(std::log10(scale / spacing))) + 1, 6, 17);
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

// Pixel columns of the plotting area; a line needs at most four points in each.
constexpr std::size_t kPixelColumns = static_cast<std::size_t>(kWidth - kLeft - kRight);

struct Panel {
    double top, height, low, high;
    std::size_t count;
    double x(std::size_t i) const {
        const double plot_width = kWidth - kLeft - kRight;
        return kLeft + (count > 1 ? plot_width * static_cast<double>(i) / static_cast<double>(count - 1) : 0.0);
    }
    double y(double value) const { return top + height * (high - value) / (high - low); }
};

// The labels of the time axis: at most eight.
using AxisLabels = std::vector<std::pair<std::size_t, std::string>>;

// The year of a label that names a date: 1959, 1959Q1, 1964-07, 1998-08-14
// or a decimal year such as 1998.6462; nothing for any other label.
std::optional<double> year_of(std::string_view label) {
    int year = 0;
    const auto [end, error] = std::from_chars(label.data(), label.data() + label.size(), year);
    if (error != std::errc() || end - label.data() != 4) {
        return std::nullopt;
    }
    const std::string_view rest = label.substr(4);
    const auto digits = [](std::string_view text) {
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (rest.empty()) {
        return year;
    }
    if (rest.size() == 2 && rest[0] == 'Q' && rest[1] >= '1' && rest[1] <= '4') {
        return year + (rest[1] - '1') / 4.0;
    }
    if (rest[0] == '-' && rest.size() >= 3 && digits(rest.substr(1, 2)) &&
        (rest.size() == 3 || (rest.size() == 6 && rest[3] == '-' && digits(rest.substr(4))))) {
        return year + (std::stoi(std::string(rest.substr(1, 2))) - 1) / 12.0;
    }
    if (rest[0] == '.' && digits(rest.substr(1))) {
        return std::stod(std::string(label));
    }
    return std::nullopt;
}

AxisLabels axis_labels(const TextCells& labels) {
    const std::size_t count = labels.size();
    std::vector<std::string> all;
    labels.for_each([&](std::size_t, std::string_view label) { all.emplace_back(label); });
    // Dates: a tick at the first observation of every step-th year, the step
    // 1, 2 or 5 times a power of ten, labelled with the year alone.
    std::vector<double> years;
    for (const std::string& label : all) {
        const std::optional<double> year = year_of(label);
        if (!year || (!years.empty() && *year < years.back())) {
            years.clear();
            break;
        }
        years.push_back(*year);
    }
    if (count > 1 && years.size() == count) {
        const double span = std::floor(years.back()) - std::floor(years.front()) + 1;
        double step = 1;
        for (double decade = 1; span / step > 8; decade *= 10) {
            for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
                step = decade * factor;
                if (span / step <= 8) {
                    break;
                }
            }
        }
        AxisLabels ticks;
        // The first whole step-th year on or after the first observation.
        double next = std::ceil(years.front() / step) * step;
        for (std::size_t i = 0; i < count; ++i) {
            if (years[i] >= next) {
                const double year = std::floor(years[i]);
                ticks.emplace_back(i, std::to_string(static_cast<long long>(year)));
                next = (std::floor(year / step) + 1) * step;
            }
        }
        if (ticks.size() >= 2) {
            return ticks;
        }
    }
    // Any other labels: up to eight, evenly spread.
    const std::size_t tick_count = std::min<std::size_t>(8, count);
    AxisLabels ticks;
    for (std::size_t k = 0; k < tick_count; ++k) {
        const std::size_t i = tick_count > 1 ? k * (count - 1) / (tick_count - 1) : 0;
        ticks.emplace_back(i, all[i]);
    }
    return ticks;
}

void draw_frame(std::ostringstream& svg, const Panel& panel, const AxisLabels& labels, const std::string& axis_title) {
    const double right = kWidth - kRight;
    const std::vector<double> ticks = value_ticks(panel.low, panel.high, 5);
    const double spacing = ticks.size() > 1 ? ticks[1] - ticks[0] : panel.high - panel.low;
    for (double tick : ticks) {
        const double y = panel.y(tick);
        svg << "<line x1=\"" << fixed(kLeft) << "\" y1=\"" << fixed(y) << "\" x2=\"" << fixed(right) << "\" y2=\""
            << fixed(y) << "\" stroke=\"#e5e7eb\"/>\n";
        svg << "<text x=\"" << fixed(kLeft - 8) << "\" y=\"" << fixed(y + 4)
            << "\" text-anchor=\"end\" font-size=\"12\">" << tick_text(tick, spacing) << "</text>\n";
    }
    const double bottom = panel.top + panel.height;
    for (const auto& [i, label] : labels) {
        const double x = panel.x(i);
        svg << "<line x1=\"" << fixed(x) << "\" y1=\"" << fixed(bottom) << "\" x2=\"" << fixed(x) << "\" y2=\""
            << fixed(bottom + 5) << "\" stroke=\"#111827\"/>\n";
        // A label that would reach past the chart's edge ends at it instead.
        const double half_width = 3.5 * static_cast<double>(label.size());
        const char* anchor = x + half_width > kWidth - 4 ? "end" : x - half_width < 4 ? "start" : "middle";
        const double at = anchor[0] == 'e' ? std::min(x, kWidth - 4) : x;
        svg << "<text x=\"" << fixed(at) << "\" y=\"" << fixed(bottom + 19) << "\" text-anchor=\"" << anchor
            << "\" font-size=\"12\">" << escape_xml(label) << "</text>\n";
    }
    svg << "<rect x=\"" << fixed(kLeft) << "\" y=\"" << fixed(panel.top) << "\" width=\"" << fixed(right - kLeft)
        << "\" height=\"" << fixed(panel.height) << "\" fill=\"none\" stroke=\"#111827\"/>\n";
    const double middle = panel.top + panel.height / 2;
    svg << "<text x=\"18\" y=\"" << fixed(middle) << "\" text-anchor=\"middle\" font-size=\"13\" transform=\"rotate(-90 18 "
        << fixed(middle) << ")\">" << escape_xml(axis_title) << "</text>\n";
}

// The points of a line that its pixels can show: every point of a short
// series; of a long one, in each pixel column the first, the last, the lowest
// and the highest, so that every extreme is drawn.
template <class Value>
std::vector<std::size_t> drawn_points(std::size_t count, Value value) {
    std::vector<std::size_t> points;
    if (count <= 2 * kPixelColumns) {
        for (std::size_t i = 0; i < count; ++i) {
            points.push_back(i);
        }
        return points;
    }
    for (std::size_t column = 0; column < kPixelColumns; ++column) {
        const std::size_t begin = column * count / kPixelColumns;
        const std::size_t end = (column + 1) * count / kPixelColumns;
        // Dates without a value (NaN) are passed over: a column may start
        // with one, and NaN compares false with every value.
        std::size_t lowest = end, highest = end;
        for (std::size_t i = begin; i < end; ++i) {
            const double v = value(i);
            if (std::isnan(v)) {
                continue;
            }
            lowest = lowest == end || v < value(lowest) ? i : lowest;
            highest = highest == end || v > value(highest) ? i : highest;
        }
        std::size_t chosen[] = {begin, lowest == end ? begin : lowest, highest == end ? begin : highest, end - 1};
        std::sort(std::begin(chosen), std::end(chosen));
        for (const std::size_t i : chosen) {
            if (points.empty() || points.back() != i) {
                points.push_back(i);
            }
        }
    }
    return points;
}

// A line through the values, broken where a date has none (a series' gap
// stays visible; its trend, which has a value there, runs through it).
template <class Value>
void draw_line(std::ostringstream& svg, const Panel& panel, Value value, const char* colour, double width) {
    bool open = false;
    for (const std::size_t i : drawn_points(panel.count, value)) {
        if (std::isnan(value(i))) {
            if (open) {
                svg << "\"/>\n";
                open = false;
            }
            continue;
        }
        if (!open) {
            svg << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"" << fixed(width)
                << "\" stroke-linejoin=\"round\" points=\"";
        }
        svg << (open ? " " : "") << fixed(panel.x(i)) << ',' << fixed(panel.y(value(i)));
        open = true;
    }
    if (open) {
        svg << "\"/>\n";
    }
}

// The area between two lines, shaded, in stretches where both have values.
template <class Value>
void draw_band(std::ostringstream& svg, const Panel& panel, Value lower, Value upper, const char* colour) {
    std::size_t i = 0;
    while (i < panel.count) {
        while (i < panel.count && (std::isnan(lower(i)) || std::isnan(upper(i)))) {
            ++i;
        }
        const std::size_t first = i;
        while (i < panel.count && !std::isnan(lower(i)) && !std::isnan(upper(i))) {
            ++i;
        }
        if (i - first < 2) {
            continue;
        }
        svg << "<polygon fill=\"" << colour << "\" fill-opacity=\"0.22\" stroke=\"none\" points=\"";
        for (std::size_t k = first; k < i; ++k) {
            svg << (k > first ? " " : "") << fixed(panel.x(k)) << ',' << fixed(panel.y(upper(k)));
        }
        for (std::size_t k = i; k-- > first;) {
            svg << ' ' << fixed(panel.x(k)) << ',' << fixed(panel.y(lower(k)));
        }
        svg << "\"/>\n";
    }
}

// Limits of the values with a margin, never an empty range: a constant or
// nearly constant series gets a span of a millionth of its size (or 1 around
// zero), which the ticks can resolve.
template <class Value>
std::pair<double, double> padded_range(std::size_t count, std::initializer_list<Value> lines) {
    double low = HUGE_VAL, high = -HUGE_VAL;
    for (const Value& value : lines) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!std::isnan(value(i))) {
                low = std::min(low, value(i));
                high = std::max(high, value(i));
            }
        }
    }
    const double size = std::max(std::fabs(low), std::fabs(high));
    const double margin = std::max((high - low) * 0.05, size > 0.0 ? size * 1e-6 : 1.0);
    return {low - margin, high + margin};
}

}  // namespace

std::string render_chart(const TextCells& labels, const std::vector<SplitSeries>& splits, double lambda,
                         const char* criterion, const std::string& method) {
    std::ostringstream svg;
    const double height = kBlockHeight * static_cast<double>(splits.size());
    open_svg(svg, kWidth, height);
    const AxisLabels axis = axis_labels(labels);
    using Line = std::function<double(std::size_t)>;
    for (std::size_t s = 0; s < splits.size(); ++s) {
        const SplitSeries& split = splits[s];
        const ColumnView values = split.series->values;
        const std::size_t count = values.size();
        const bool two_sided = !split.trend.empty(), one_sided = !split.one_sided_trend.empty();
        const std::string what = two_sided && one_sided ? "two-sided and one-sided trends"
                                 : one_sided            ? "one-sided trend and cycle"
                                                        : "trend and cycle";
        // The lines of each panel: name, values, colour, width.
        std::vector<std::tuple<std::string, Line, const char*, double>> upper_lines, lower_lines;
        upper_lines.emplace_back(split.series->name, [&](std::size_t i) { return values[i]; }, kSeries, 1.5);
        if (two_sided) {
            upper_lines.emplace_back(one_sided ? "two-sided trend" : "trend",
                                     [&](std::size_t i) { return split.trend[i]; }, kTrend, 2.5);
            lower_lines.emplace_back(one_sided ? "two-sided cycle" : "cycle",
                                     [&](std::size_t i) { return split.cycle(i); }, kCycle, 1.5);
        }
        if (one_sided) {
            upper_lines.emplace_back("one-sided trend", [&](std::size_t i) { return split.one_sided_trend[i]; },
                                     kOneSided, 2.0);
            lower_lines.emplace_back("one-sided cycle", [&](std::size_t i) { return split.one_sided_cycle(i); },
                                     kOneSided, 1.5);
        }

        const double top = kBlockHeight * static_cast<double>(s);
        svg << "<g>\n";
        const std::string weight = criterion != nullptr
                                       ? weight_text(split.lambda) + " (by " + criterion + ")"
                                       : weight_text(lambda);
        draw_title(svg, kWidth / 2, top + 30,
                   split.series->name + ": " + what + (method.empty() ? ", \xCE\xBB = " + weight : ", by " + method) +
                       split.note);

        // The lines of a panel, and its legend: the lines, then `extra`.
        const auto draw_panel = [&](const Panel& panel, const auto& lines, const std::vector<LegendKey>& extra) {
            std::vector<LegendKey> legend;
            for (const auto& [name, value, colour, width] : lines) {
                draw_line(svg, panel, value, colour, width);
                legend.push_back(LegendKey{name, colour, LegendKey::Mark::line});
            }
            legend.insert(legend.end(), extra.begin(), extra.end());
            draw_legend(svg, kLeft + 12, panel.top + 16, legend);
        };
        std::pair<double, double> range{HUGE_VAL, -HUGE_VAL};
        const bool band = !split.lower.empty();
        const Line band_lower = [&](std::size_t i) { return split.lower[i]; };
        const Line band_upper = [&](std::size_t i) { return split.upper[i]; };
        for (const auto& line : upper_lines) {
            const auto [low, high] = band ? padded_range(count, {std::get<1>(line), band_lower, band_upper})
                                          : padded_range(count, {std::get<1>(line)});
            range = {std::min(range.first, low), std::max(range.second, high)};
        }
        const Panel upper{top + kUpperTop, kUpperHeight, range.first, range.second, count};
        draw_frame(svg, upper, axis, split.series->name);
        // The band in a colour of its own, shaded, under the lines.
        if (band) {
            draw_band(svg, upper, band_lower, band_upper, kBand);
        }
        const char* const band_name = one_sided && !two_sided ? "band of the one-sided trend" : "band of the trend";
        draw_panel(upper, upper_lines, band ? std::vector<LegendKey>{{band_name, kBand, LegendKey::Mark::area}}
                                            : std::vector<LegendKey>{});

        // The band of the trend seen from the cycle: y minus each edge.
        const Line cycle_lower = [&](std::size_t i) { return values[i] - split.upper[i]; };
        const Line cycle_upper = [&](std::size_t i) { return values[i] - split.lower[i]; };
        double reach = 0.0;
        for (const auto& line : lower_lines) {
            const auto [low, high] = band ? padded_range(count, {std::get<1>(line), cycle_lower, cycle_upper})
                                          : padded_range(count, {std::get<1>(line)});
            reach = std::max({reach, std::fabs(low), std::fabs(high)});
        }
        const Panel lower{top + kLowerTop, kLowerHeight, -reach, reach, count};
        // With --log the cycles are kept, in log points.
        const bool logarithm = !split.cycles.empty() || !split.one_sided_cycles.empty();
        draw_frame(svg, lower, axis, logarithm ? "cycle, log points" : "cycle");
        svg << "<line x1=\"" << fixed(kLeft) << "\" y1=\"" << fixed(lower.y(0.0)) << "\" x2=\"" << fixed(kWidth - kRight)
            << "\" y2=\"" << fixed(lower.y(0.0)) << "\" stroke=\"#111827\" stroke-dasharray=\"5 4\"/>\n";
        if (band) {
            draw_band(svg, lower, cycle_lower, cycle_upper, kBand);
        }
        std::vector<LegendKey> lower_keys{{"zero", "#111827", LegendKey::Mark::dashed}};
        if (band) {
            lower_keys.push_back({band_name, kBand, LegendKey::Mark::area});
        }
        draw_panel(lower, lower_lines, lower_keys);
        svg << "</g>\n";
    }
    svg << "</svg>\n";
    return svg.str();
}
