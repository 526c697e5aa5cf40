// The pieces both of the tool's SVG charts are drawn with: the document,
// its text, titles and legends, and the colours of trend and cycle.
#ifndef TRENDSPLIT_TOOLS_SVG_PARTS_HPP
#define TRENDSPLIT_TOOLS_SVG_PARTS_HPP

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace svg_colour {
inline const char* const kSeries = "#6b7280";
inline const char* const kTrend = "#c2410c";
inline const char* const kCycle = "#1d4ed8";
inline const char* const kOneSided = "#15803d";
inline const char* const kBand = "#d97706";
}  // namespace svg_colour

// The text as XML character data: markup characters escaped, and whatever
// XML cannot carry (bytes that are not UTF-8, control characters, U+FFFE and
// U+FFFF) replaced by U+FFFD, so that every chart parses.
std::string escape_xml(std::string_view text);

// A coordinate with `decimals` decimals.
std::string fixed(double value, int decimals = 1);

// The start of a chart of width x height on a white ground; the caller ends
// it with "</svg>".
void open_svg(std::ostream& svg, double width, double height);

// A weight for a title: six significant digits at most (1649.33, 1.2e+10).
std::string weight_text(double lambda);

// A bold title centred at x on the baseline y.
void draw_title(std::ostream& svg, double x, double y, std::string_view text);

// A legend in one row from (x, y): a short line in each key's colour, solid
// or dashed, and its name.
struct LegendKey {
    enum class Mark { line, dashed, area };
    std::string name;
    const char* colour;
    Mark mark;
};
void draw_legend(std::ostream& svg, double x, double y, const std::vector<LegendKey>& keys);

#endif
