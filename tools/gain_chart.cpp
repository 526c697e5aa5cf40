/*
 * Renders an SVG chart of how much of a cycle of each period the trend and the cycle keep under a
 * smoothing weight, using the library's trend gain. render_gain_chart picks the cut-off, either as
 * given or found by bisection in cutoff_on_gain, and sizes a logarithmic period axis from it. It
 * then writes the frame, the grid, the period ticks, the optional year ticks, two 401-point curves
 * and the dashed cut-off marker into one string stream through the shared SVG helpers.
 */
#include "gain_chart.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "svg_parts.hpp"
#include "trendsplit_companion.h"

namespace {

constexpr double kWidth = 900.0, kHeight = 480.0;
// These are the image size and the margins around the plot; the plot itself is 790 by 320.
constexpr double kLeft = 80.0, kRight = 30.0, kTop = 70.0, kBottom = 90.0;

// A period with three significant digits, or whole from 1000 on.
std::string period_text(double period) {
    char text[32];
    // For example, 1234.5 prints as 1235 and 12.345 as 12.3; the gain labels 0, 0.5 and 1 use this
    // too.
    std::snprintf(text, sizeof text, period >= 1000.0 ? "%.0f" : "%.3g", period);
    return text;
}

// The period at which the trend's gain is 1/2, found on the gain itself by
// halving an interval of the logarithm of the period; none when even the
// shortest cycle, of 2 observations, goes more than half into the trend.
std::optional<double> cutoff_on_gain(double lambda) {
    if (trendsplit_trend_gain(2.0, lambda) >= 0.5) {
        return std::nullopt;
    }
    // The search moves low up where the trend's gain is below 1/2 and high down where it is not,
    // so it relies on the gain rising with the period. 200 halvings of a range of about 27 in log
    // leave far less than a double's resolution.
    double low = std::log(2.0), high = std::log(1e12);
    for (int step = 0; step < 200; ++step) {
        const double middle = (low + high) / 2;
        (trendsplit_trend_gain(std::exp(middle), lambda) < 0.5 ? low : high) = middle;
    }
    return std::exp((low + high) / 2);
}

}  // namespace

std::string render_gain_chart(double lambda, std::optional<double> per_year, std::optional<double> cutoff_period,
                              const std::string& source) {
    // A period given by the user takes precedence over one found on the gain; with neither, no
    // marker is drawn.
    const std::optional<double> cutoff = cutoff_period ? cutoff_period : cutoff_on_gain(lambda);
    // Periods from 2 observations to a decade or more beyond the cut-off.
    const double shortest = 2.0;
    // longest is a power of ten, at least 1000: a cut-off of 40 gives 20 x 40 = 800, rounded up to
    // 1000; no cut-off counts as 10, which gives 200 and again 1000.
    const double longest = std::pow(10.0, std::ceil(std::log10(std::max(200.0, 20.0 * cutoff.value_or(10.0)))));
    const double plot_width = kWidth - kLeft - kRight, plot_height = kHeight - kTop - kBottom;
    const auto x = [&](double period) {
        // On this logarithmic axis, period 2 lands on the left edge of the plot and longest on its
        // right edge.
        return kLeft + plot_width * std::log(period / shortest) / std::log(longest / shortest);
    };
    const auto y = [&](double gain) { return kTop + plot_height * (1.0 - gain); };

    std::ostringstream svg;
    open_svg(svg, kWidth, kHeight);
    draw_title(svg, kWidth / 2, 32,
               "Gain of the trend and of the cycle, \xCE\xBB = " + weight_text(lambda) +
                   (source.empty() ? std::string() : " " + source));
    // The frame, the gains 0, 1/2 and 1, and the period ticks 1, 2, 5 x 10^k.
    svg << "<rect x=\"" << fixed(kLeft) << "\" y=\"" << fixed(kTop) << "\" width=\"" << fixed(plot_width) << "\" height=\""
        << fixed(plot_height) << "\" fill=\"none\" stroke=\"#9ca3af\"/>\n";
    for (const double gain : {0.0, 0.5, 1.0}) {
        svg << "<line x1=\"" << fixed(kLeft) << "\" y1=\"" << fixed(y(gain)) << "\" x2=\"" << fixed(kWidth - kRight)
            << "\" y2=\"" << fixed(y(gain)) << "\" stroke=\"#e5e7eb\"/>\n<text x=\"" << fixed(kLeft - 8) << "\" y=\""
            << fixed(y(gain) + 5) << "\" text-anchor=\"end\" font-size=\"13\">" << period_text(gain) << "</text>\n";
    }
    for (double decade = 1.0; decade <= longest; decade *= 10.0) {
        for (const double step : {1.0, 2.0, 5.0}) {
            const double period = decade * step;
            // Period 1 is skipped, so with longest 1000 the ticks are 2, 5, 10, 20, 50, 100, 200,
            // 500 and 1000.
            if (period < shortest || period > longest) {
                continue;
            }
            svg << "<line x1=\"" << fixed(x(period)) << "\" y1=\"" << fixed(kTop) << "\" x2=\"" << fixed(x(period))
                << "\" y2=\"" << fixed(kTop + plot_height) << "\" stroke=\"#f3f4f6\"/>\n<text x=\"" << fixed(x(period))
                << "\" y=\"" << fixed(kTop + plot_height + 18) << "\" text-anchor=\"middle\" font-size=\"12\">"
                << period_text(period) << "</text>\n";
        }
    }
    // In years, where a year's observations are known: ticks at round
    // numbers of years, 1, 2, 5 x 10^k, on a second row.
    for (double decade = 0.01; per_year && decade * *per_year <= longest; decade *= 10.0) {
        for (const double step : {1.0, 2.0, 5.0}) {
            // With 4 observations a year, decade 0.1 and step 5 give period 2 and the label 0.5 y;
            // smaller ones fall below 2 and are skipped.
            const double period = decade * step * *per_year;
            if (period < shortest || period > longest) {
                continue;
            }
            svg << "<line x1=\"" << fixed(x(period)) << "\" y1=\"" << fixed(kTop + plot_height + 22) << "\" x2=\""
                << fixed(x(period)) << "\" y2=\"" << fixed(kTop + plot_height + 26) << "\" stroke=\"#6b7280\"/>\n<text x=\""
                << fixed(x(period)) << "\" y=\"" << fixed(kTop + plot_height + 38)
                << "\" text-anchor=\"middle\" font-size=\"11\" fill=\"#6b7280\">" << period_text(decade * step)
                << " y</text>\n";
        }
    }
    svg << "<text x=\"" << fixed(kLeft + plot_width / 2) << "\" y=\"" << fixed(kHeight - 22)
        << "\" text-anchor=\"middle\" font-size=\"13\">period of the cycle, in observations"
        << (per_year ? " (and in years)" : "") << "</text>\n";
    // The two gains, from many periods evenly spread on the axis.
    for (const bool trend : {true, false}) {
        svg << "<polyline fill=\"none\" stroke=\"" << (trend ? svg_colour::kTrend : svg_colour::kCycle)
            << "\" stroke-width=\"2.5\" points=\"";
        for (int k = 0; k <= 400; ++k) {
            // k / 400 runs from 0 to 1, so the 401 points are evenly spaced along the x axis, from
            // period 2 to longest.
            const double period = shortest * std::pow(longest / shortest, k / 400.0);
            const double gain = trendsplit_trend_gain(period, lambda);
            // The cycle keeps what the trend does not, 1 - gain, so the two curves cross where the
            // gain is 1/2.
            svg << (k ? " " : "") << fixed(x(period)) << ',' << fixed(y(trend ? gain : 1.0 - gain));
        }
        svg << "\"/>\n";
    }
    if (cutoff) {
        svg << "<line x1=\"" << fixed(x(*cutoff)) << "\" y1=\"" << fixed(kTop) << "\" x2=\"" << fixed(x(*cutoff)) << "\" y2=\""
            << fixed(kTop + plot_height) << "\" stroke=\"#111827\" stroke-dasharray=\"5 4\"/>\n";
        // Above the frame, where no curve runs.
        const double at = std::clamp(x(*cutoff), kLeft + 150, kWidth - kRight - 150);
        svg << "<text x=\"" << fixed(at) << "\" y=\"" << fixed(kTop - 8)
            << "\" text-anchor=\"middle\" font-size=\"13\">cut-off: " << period_text(*cutoff) << " observations";
        if (per_year) {
            // Dividing by per_year turns observations into years: a cut-off of 40 with 4 a year
            // reads 10 years.
            svg << " (" << period_text(*cutoff / *per_year) << " years)";
        }
        svg << "</text>\n";
    }
    draw_legend(svg, kLeft + 14, kTop + plot_height / 2 + 40,
                {{"trend", svg_colour::kTrend, LegendKey::Mark::line}, {"cycle", svg_colour::kCycle, LegendKey::Mark::line}});
    svg << "</svg>\n";
    return svg.str();
}
