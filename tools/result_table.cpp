/*
 * Writes the split series as a CSV table. output_items fixes the order of the output's columns
 * once, and result_header and write_result_table walk it with the same tests on parts, sides and
 * bands, so header names and row cells line up only as long as both sequences of tests stay alike.
 * Rows are formatted in blocks on the worker pool, one wave of blocks at a time, into TextBlocks
 * reused from wave to wave, and each wave goes to OutputFile::write_blocks in block order after
 * the header written through the stream. put_field does the quoting for both cells and, through
 * csv_field, header names.
 */
#include "result_table.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include "input_error.hpp"
#include "output_file.hpp"
#include "parallel_for.hpp"
#include "text_block.hpp"

namespace {

// A cell of a text column, after a comma unless it is the row's first.
void put_field(TextBlock& text, std::string_view field, bool after_comma) {
    // Examples: a,b becomes "a,b"; a field with a leading blank, " x", becomes " x" in quotes; say
    // "hi" becomes "say ""hi""" with each quote doubled.
    const bool needs_quotes = field.find_first_of(",\"\r\n") != std::string_view::npos ||
                              (!field.empty() && (field.front() == ' ' || field.front() == '\t' ||
                                                  field.back() == ' ' || field.back() == '\t'));
    // Worst case: every character a quote, doubled to 2n, plus the two enclosing quotes and the
    // comma, giving 2n + 3.
    text.make_room(2 * field.size() + 3);
    if (after_comma) {
        text.put(',');
    }
    if (!needs_quotes) {
        text.put(field);
        return;
    }
    text.put('"');
    for (const char c : field) {
        text.put(c);
        if (c == '"') {
            text.put('"');
        }
    }
    text.put('"');
}

}  // namespace

std::string csv_field(std::string_view field) {
    TextBlock text;
    put_field(text, field, false);
    return std::string(text.view());
}

namespace {

// The output's columns: a text column, or a series with its parts. The label
// column and then the series; with groups, every column in the file's order.
struct Item {
    const TextColumn* text;
    const SplitSeries* split;
    std::size_t column;
};

// Without groups the text columns come first, in table.texts order, then the series in the order
// of splits; with groups all are sorted by their column in the file.
std::vector<Item> output_items(const SeriesTable& table, const std::vector<SplitSeries>& splits) {
    std::vector<Item> items;
    for (const TextColumn& text : table.texts) {
        items.push_back(Item{&text, nullptr, text.column});
    }
    for (const SplitSeries& split : splits) {
        items.push_back(Item{nullptr, &split, split.series->column});
    }
    if (table.grouped()) {
        std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.column < b.column; });
    }
    return items;
}

std::string describe(const std::string& name, std::size_t column) {
    return "column " + std::to_string(column + 1) + " (" + printable(name) + ")";
}

}  // namespace

std::vector<ResultColumn> result_header(const SeriesTable& table, const std::vector<SplitSeries>& splits, Parts parts,
                                        Sides sides, bool bands) {
    // Sides::both sets both two_sided and one_sided, so both sets of trend columns are written.
    const bool with_trend = parts != Parts::cycle_only;
    const bool with_cycle = parts != Parts::trend_only;
    const bool two_sided = sides != Sides::one_sided;
    const bool one_sided = sides != Sides::two_sided;
    const bool one = splits.size() == 1;
    std::vector<ResultColumn> header;
    for (const Item& item : output_items(table, splits)) {
        if (item.text != nullptr) {
            header.push_back({item.text->name, describe(item.text->name, item.column)});
            continue;
        }
        const std::string& name = item.split->series->name;
        const std::string origin = describe(name, item.column);
        header.push_back({name, origin});
        // The prefix is needed only when both trends are written, where "trend" would otherwise
        // name two columns.
        const std::string prefix = sides == Sides::both ? "one_sided_" : "";
        const auto part = [&](const std::string& part_name) {
            // With one series the bare part name is used ("trend"); with several, the series name
            // is joined on ("gdp_trend").
            header.push_back({one ? part_name : name + "_" + part_name, "the " + part_name + " of " + origin});
        };
        if (two_sided && with_trend) part("trend");
        // Bands follow the two-sided trend, and the one-sided trend only when it is the only one,
        // so the band columns are written at most once per series.
        if (two_sided && bands) part("trend_lower"), part("trend_upper");
        if (two_sided && with_cycle) part("cycle");
        if (two_sided && with_cycle && !item.split->irregular.empty()) part("irregular");
        if (one_sided && with_trend) part(prefix + "trend");
        if (!two_sided && bands) part("trend_lower"), part("trend_upper");
        if (one_sided && with_cycle) part(prefix + "cycle");
    }
    return header;
}

void write_result_table(OutputFile& file, const SeriesTable& table, const std::vector<SplitSeries>& splits,
                        Parts parts, Sides sides, bool bands) {
    const bool with_trend = parts != Parts::cycle_only;
    const bool with_cycle = parts != Parts::trend_only;
    const bool two_sided = sides != Sides::one_sided;
    const bool one_sided = sides != Sides::two_sided;
    const std::vector<Item> items = output_items(table, splits);
    const std::vector<ResultColumn> header = result_header(table, splits, parts, sides, bands);
    std::ostream& out = file.stream();
    // The header goes through the stream; write_blocks then appends the blocks after what the
    // stream holds.
    for (std::size_t k = 0; k < header.size(); ++k) {
        out << (k > 0 ? "," : "") << csv_field(header[k].name);
    }
    out << '\n';

    // Formatting numbers takes longer than writing them out: blocks of rows
    // are formatted on all cores, a wave at a time, and written in order.
    // Each core gets a few blocks of a short table too, up to kMostRows rows.
    constexpr std::size_t kMostRows = std::size_t{1} << 15;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // Ceiling of rows over four blocks per core, clamped: 100000 rows on 8 cores give ceil(100000
    // / 32) = 3125 rows per block; 1000 rows give 32, raised to 256.
    const std::size_t rows_per_block =
        std::clamp<std::size_t>((table.rows + 4 * cores - 1) / (4 * cores), 256, kMostRows);

    // The rows of one block as text.
    const auto format_block = [&](std::size_t block, TextBlock& text) {
        // The block is reused from the previous wave, whose text has already been written.
        text.clear();
        const auto put_number = [&](double value) {
            text.put(',');
            // put_number writes the comma even for NaN, so the columns stay aligned.
            if (!std::isnan(value)) {  // NaN: a date without a value
                text.put_number(value);
            }
        };
        const std::size_t first = block * rows_per_block;
        const std::size_t end = std::min(first + rows_per_block, table.rows);
        // One cursor per text column, starting at the block's first row; they are consumed in the
        // order the text items appear in items, which is also the order of table.texts, as both
        // are by column.
        std::vector<TextCursor> cursors;
        for (const TextColumn& column : table.texts) {
            cursors.emplace_back(table, column, first);
        }
        for (std::size_t i = first; i < end; ++i) {
            std::size_t cursor = 0;
            for (std::size_t k = 0; k < items.size(); ++k) {
                if (items[k].text != nullptr) {
                    // Only the row's first item goes without a leading comma; number cells always
                    // start with one from put_number.
                    put_field(text, cursors[cursor++].next(), k > 0);
                    continue;
                }
                // At most 8 numbers per series, each with its comma: value, trend, two band
                // values, cycle, irregular, one-sided trend and one-sided cycle.
                text.make_room(8 * (1 + TextBlock::kNumberBytes));
                const SplitSeries& split = *items[k].split;
                put_number(split.series->values[i]);
                if (two_sided && with_trend) put_number(split.trend[i]);
                if (two_sided && bands) put_number(split.lower[i]), put_number(split.upper[i]);
                if (two_sided && with_cycle) put_number(split.cycle(i));
                if (two_sided && with_cycle && !split.irregular.empty()) put_number(split.irregular[i]);
                if (one_sided && with_trend) put_number(split.one_sided_trend[i]);
                if (!two_sided && bands) put_number(split.lower[i]), put_number(split.upper[i]);
                if (one_sided && with_cycle) put_number(split.one_sided_cycle(i));
            }
            text.make_room(1);
            text.put('\n');
        }
    };

    // Ceiling division; with no rows there are no blocks and only the header is written.
    const std::size_t blocks = (table.rows + rows_per_block - 1) / rows_per_block;
    const std::size_t workers = std::max<std::size_t>(1, std::min(blocks, cores));
    std::vector<TextBlock> texts(workers);
    std::vector<std::string_view> written(workers);
    // Example: 10 blocks and 8 workers give a wave of 8 blocks, then a wave of the remaining 2.
    for (std::size_t wave = 0; wave < blocks; wave += workers) {
        const std::size_t in_wave = std::min(workers, blocks - wave);
        parallel_for(in_wave, [&](std::size_t k) { format_block(wave + k, texts[k]); });
        // The last wave may be shorter, and write_blocks writes every view it gets.
        written.resize(in_wave);
        for (std::size_t k = 0; k < in_wave; ++k) {
            written[k] = texts[k].view();
        }
        // The views point into texts, which the next wave overwrites, so each wave is written
        // before the next is formatted.
        file.write_blocks(written);
    }
}
