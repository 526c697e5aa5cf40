#include "result_table.hpp"

#include <array>
#include <charconv>

std::string format_number(double value) {
    std::array<char, 32> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), result.ptr);
}

std::string csv_field(std::string_view field) {
    const bool needs_quotes = field.find_first_of(",\"\r\n") != std::string_view::npos ||
                              (!field.empty() && (field.front() == ' ' || field.front() == '\t' ||
                                                  field.back() == ' ' || field.back() == '\t'));
    if (!needs_quotes) {
        return std::string(field);
    }
    std::string quoted = "\"";
    for (char c : field) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    quoted += '"';
    return quoted;
}

void write_result_table(std::ostream& out, const CsvTable& table, const std::vector<SplitSeries>& splits,
                        Parts parts) {
    const bool with_trend = parts != Parts::cycle_only;
    const bool with_cycle = parts != Parts::trend_only;
    const bool one = splits.size() == 1;

    out << csv_field(table.header[0]);
    for (const SplitSeries& split : splits) {
        const std::string& name = split.series->name;
        out << ',' << csv_field(name);
        if (with_trend) {
            out << ',' << csv_field(one ? "trend" : name + "_trend");
        }
        if (with_cycle) {
            out << ',' << csv_field(one ? "cycle" : name + "_cycle");
        }
    }
    out << '\n';

    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        out << csv_field(table.rows[i].fields[0]);
        for (const SplitSeries& split : splits) {
            out << ',' << format_number(split.series->values[i]);
            if (with_trend) {
                out << ',' << format_number(split.trend[i]);
            }
            if (with_cycle) {
                out << ',' << format_number(split.cycle[i]);
            }
        }
        out << '\n';
    }
}
