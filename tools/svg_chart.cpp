#include "svg_chart.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

constexpr double kWidth = 960.0;
constexpr double kLeft = 90.0;    // room for the value ticks
constexpr double kRight = 30.0;
constexpr double kBlockHeight = 560.0;
constexpr double kUpperTop = 60.0;  // offsets within one series' block
constexpr double kUpperHeight = 280.0;
constexpr double kLowerTop = 380.0;
constexpr double kLowerHeight = 130.0;

const char* const kSeriesColour = "#6b7280";
const char* const kTrendColour = "#c2410c";
const char* const kCycleColour = "#1d4ed8";

std::string escape_xml(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&apos;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

std::string fixed(double value, int decimals = 1) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Round tick positions covering [low, high]: steps of 1, 2 or 5 times a
// power of ten, about `target` of them.
std::vector<double> value_ticks(double low, double high, int target) {
    const double span = high - low;
    if (!(span > 0.0)) {
        return {low};
    }
    const double raw = span / target;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double fraction = raw / magnitude;
    const double step = magnitude * (fraction < 1.5 ? 1.0 : fraction < 3.5 ? 2.0 : fraction < 7.5 ? 5.0 : 10.0);
    std::vector<double> ticks;
    for (double tick = std::ceil(low / step) * step; tick <= high + step * 1e-9; tick += step) {
        ticks.push_back(std::fabs(tick) < step * 1e-9 ? 0.0 : tick);
    }
    return ticks;
}

std::string tick_text(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

struct Panel {
    double top, height, low, high;
    std::size_t count;
    double x(std::size_t i) const {
        const double plot_width = kWidth - kLeft - kRight;
        return kLeft + (count > 1 ? plot_width * static_cast<double>(i) / static_cast<double>(count - 1) : 0.0);
    }
    double y(double value) const { return top + height * (high - value) / (high - low); }
};

void draw_frame(std::ostringstream& svg, const Panel& panel, const std::vector<std::string>& labels,
                const std::string& axis_title) {
    const double right = kWidth - kRight;
    for (double tick : value_ticks(panel.low, panel.high, 5)) {
        const double y = panel.y(tick);
        svg << "<line x1=\"" << fixed(kLeft) << "\" y1=\"" << fixed(y) << "\" x2=\"" << fixed(right) << "\" y2=\""
            << fixed(y) << "\" stroke=\"#e5e7eb\"/>\n";
        svg << "<text x=\"" << fixed(kLeft - 8) << "\" y=\"" << fixed(y + 4)
            << "\" text-anchor=\"end\" font-size=\"12\">" << tick_text(tick) << "</text>\n";
    }
    const double bottom = panel.top + panel.height;
    const std::size_t tick_count = std::min<std::size_t>(8, panel.count);
    for (std::size_t k = 0; k < tick_count; ++k) {
        const std::size_t i = tick_count > 1 ? k * (panel.count - 1) / (tick_count - 1) : 0;
        const double x = panel.x(i);
        svg << "<line x1=\"" << fixed(x) << "\" y1=\"" << fixed(bottom) << "\" x2=\"" << fixed(x) << "\" y2=\""
            << fixed(bottom + 5) << "\" stroke=\"#111827\"/>\n";
        svg << "<text x=\"" << fixed(x) << "\" y=\"" << fixed(bottom + 19)
            << "\" text-anchor=\"middle\" font-size=\"12\">" << escape_xml(labels[i]) << "</text>\n";
    }
    svg << "<rect x=\"" << fixed(kLeft) << "\" y=\"" << fixed(panel.top) << "\" width=\"" << fixed(right - kLeft)
        << "\" height=\"" << fixed(panel.height) << "\" fill=\"none\" stroke=\"#111827\"/>\n";
    const double middle = panel.top + panel.height / 2;
    svg << "<text x=\"18\" y=\"" << fixed(middle) << "\" text-anchor=\"middle\" font-size=\"13\" transform=\"rotate(-90 18 "
        << fixed(middle) << ")\">" << escape_xml(axis_title) << "</text>\n";
}

void draw_line(std::ostringstream& svg, const Panel& panel, const std::vector<double>& values, const char* colour,
               double width) {
    svg << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"" << fixed(width)
        << "\" stroke-linejoin=\"round\" points=\"";
    for (std::size_t i = 0; i < values.size(); ++i) {
        svg << (i ? " " : "") << fixed(panel.x(i)) << ',' << fixed(panel.y(values[i]));
    }
    svg << "\"/>\n";
}

struct LegendKey {
    std::string name;
    const char* colour;
    bool dashed;
};

void draw_legend(std::ostringstream& svg, double x, double y, const std::vector<LegendKey>& keys) {
    for (const auto& [name, colour, dashed] : keys) {
        svg << "<line x1=\"" << fixed(x) << "\" y1=\"" << fixed(y) << "\" x2=\"" << fixed(x + 24) << "\" y2=\""
            << fixed(y) << "\" stroke=\"" << colour << (dashed ? "\" stroke-dasharray=\"5 4" : "")
            << "\" stroke-width=\"" << (dashed ? "1" : "2.5") << "\"/>\n";
        svg << "<text x=\"" << fixed(x + 30) << "\" y=\"" << fixed(y + 4) << "\" font-size=\"12\">"
            << escape_xml(name) << "</text>\n";
        x += 40 + 7.5 * static_cast<double>(name.size());
    }
}

// Limits of the values with a small margin, never an empty range.
std::pair<double, double> padded_range(std::initializer_list<const std::vector<double>*> lists) {
    double low = HUGE_VAL, high = -HUGE_VAL;
    for (const auto* values : lists) {
        for (double v : *values) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    const double margin = high > low ? (high - low) * 0.05 : std::max(1.0, std::fabs(low) * 0.05);
    return {low - margin, high + margin};
}

}  // namespace

std::string render_chart(const std::vector<std::string>& labels, const std::vector<SplitSeries>& splits,
                         double lambda) {
    std::ostringstream svg;
    const double height = kBlockHeight * static_cast<double>(splits.size());
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << fixed(kWidth, 0) << "\" height=\"" << fixed(height, 0)
        << "\" viewBox=\"0 0 " << fixed(kWidth, 0) << ' ' << fixed(height, 0)
        << "\" font-family=\"DejaVu Sans, Arial, sans-serif\" fill=\"#111827\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    const std::string weight = format_number(lambda);
    for (std::size_t s = 0; s < splits.size(); ++s) {
        const SplitSeries& split = splits[s];
        const std::vector<double>& values = split.series->values;
        const double top = kBlockHeight * static_cast<double>(s);
        svg << "<g>\n<text x=\"" << fixed(kWidth / 2) << "\" y=\"" << fixed(top + 30)
            << "\" text-anchor=\"middle\" font-size=\"18\" font-weight=\"bold\">"
            << escape_xml(split.series->name) << ": trend and cycle, \xCE\xBB = " << weight << "</text>\n";

        const auto [low, high] = padded_range({&values, &split.trend});
        const Panel upper{top + kUpperTop, kUpperHeight, low, high, values.size()};
        draw_frame(svg, upper, labels, split.series->name);
        draw_line(svg, upper, values, kSeriesColour, 1.5);
        draw_line(svg, upper, split.trend, kTrendColour, 2.5);
        draw_legend(svg, kLeft + 12, upper.top + 16, {{split.series->name, kSeriesColour, false}, {"trend", kTrendColour, false}});

        auto [cycle_low, cycle_high] = padded_range({&split.cycle});
        const double reach = std::max(std::fabs(cycle_low), std::fabs(cycle_high));
        const Panel lower{top + kLowerTop, kLowerHeight, -reach, reach, values.size()};
        draw_frame(svg, lower, labels, "cycle");
        svg << "<line x1=\"" << fixed(kLeft) << "\" y1=\"" << fixed(lower.y(0.0)) << "\" x2=\"" << fixed(kWidth - kRight)
            << "\" y2=\"" << fixed(lower.y(0.0)) << "\" stroke=\"#111827\" stroke-dasharray=\"5 4\"/>\n";
        draw_line(svg, lower, split.cycle, kCycleColour, 1.5);
        draw_legend(svg, kLeft + 12, lower.top + 16, {{"cycle", kCycleColour, false}, {"zero", "#111827", true}});
        svg << "</g>\n";
    }
    svg << "</svg>\n";
    return svg.str();
}
