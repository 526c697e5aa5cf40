/*
 * Writes the pieces the SVG charts share: text escaped so the document parses, numbers formatted
 * as coordinates, the document's opening, and titles and legends. escape_xml walks the text byte
 * by byte. It passes ASCII through except markup characters and control characters, and checks
 * each multi-byte UTF-8 sequence before copying it whole. Titles and legend names always go
 * through escape_xml, and every coordinate goes through fixed. Legend keys are laid out left to
 * right, each moving x on by an estimate of its name's width.
 */
#include "svg_parts.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

std::string escape_xml(std::string_view text) {
    // The UTF-8 bytes of U+FFFD, written in place of whatever XML cannot carry.
    const char* const replacement = "\xEF\xBF\xBD";
    std::string escaped;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            switch (byte) {
                case '&': escaped += "&amp;"; break;
                case '<': escaped += "&lt;"; break;
                case '>': escaped += "&gt;"; break;
                case '"': escaped += "&quot;"; break;
                case '\'': escaped += "&apos;"; break;
                // Every control character but tab is replaced, so newline and carriage return
                // become U+FFFD too.
                default: escaped += byte < 0x20 && byte != '\t' ? replacement : std::string(1, text[i]);
            }
            ++i;
            continue;
        }
        // A UTF-8 sequence: its length from the lead byte, then continuation
        // bytes, and no overlong form, surrogate or value beyond U+10FFFF.
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
        // The lead byte's own bits: 3 of a four-byte lead, 4 of a three-byte one, 5 of a two-byte
        // one. A stray continuation byte (0x80–0xBF) gets length 0 and is refused below.
        std::uint32_t code = length == 4 ? byte & 0x07u : length == 3 ? byte & 0x0Fu : byte & 0x1Fu;
        // A sequence cut off by the end of the text is refused.
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3Fu);
        }
        // The least value each length may encode, indexed by length; for example C0 80 decodes to
        // 0, below 0x80, and is refused as overlong.
        static const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && code >= smallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF) &&
                code != 0xFFFE && code != 0xFFFF;
        if (valid) {
            escaped.append(text.substr(i, length));
            i += length;
        } else {
            escaped += replacement;
            ++i;
        }
    }
    return escaped;
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string weight_text(double lambda) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", lambda);
    return text;
}

void open_svg(std::ostream& svg, double width, double height) {
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << fixed(width, 0) << "\" height=\""
        << fixed(height, 0) << "\" viewBox=\"0 0 " << fixed(width, 0) << ' ' << fixed(height, 0)
        << "\" font-family=\"DejaVu Sans, Arial, sans-serif\" fill=\"#111827\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
}

void draw_title(std::ostream& svg, double x, double y, std::string_view text) {
    svg << "<text x=\"" << fixed(x) << "\" y=\"" << fixed(y)
        << "\" text-anchor=\"middle\" font-size=\"18\" font-weight=\"bold\">" << escape_xml(text) << "</text>\n";
}

void draw_legend(std::ostream& svg, double x, double y, const std::vector<LegendKey>& keys) {
    for (const auto& [name, colour, mark] : keys) {
        // An area key is a translucent box centred on the row's baseline; other keys are 24-unit
        // lines.
        if (mark == LegendKey::Mark::area) {
            svg << "<rect x=\"" << fixed(x) << "\" y=\"" << fixed(y - 6) << "\" width=\"24\" height=\"12\" fill=\""
                << colour << "\" fill-opacity=\"0.22\"/>\n";
        } else {
            const bool dashed = mark == LegendKey::Mark::dashed;
            svg << "<line x1=\"" << fixed(x) << "\" y1=\"" << fixed(y) << "\" x2=\"" << fixed(x + 24) << "\" y2=\""
                << fixed(y) << "\" stroke=\"" << colour << (dashed ? "\" stroke-dasharray=\"5 4" : "")
                << "\" stroke-width=\"" << (dashed ? "1" : "2.5") << "\"/>\n";
        }
        svg << "<text x=\"" << fixed(x + 30) << "\" y=\"" << fixed(y + 4) << "\" font-size=\"12\">"
            << escape_xml(name) << "</text>\n";
        // Advances 44 plus 6.6 per byte of the name, counting at most 40 bytes; "trend" moves x on
        // by 44 + 33 = 77.
        x += 44 + 6.6 * static_cast<double>(std::min<std::size_t>(name.size(), 40));
    }
}

