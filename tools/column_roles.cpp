#include "column_roles.hpp"

#include <algorithm>
#include <charconv>

#include "input_error.hpp"
#include "time_axis.hpp"

std::size_t find_column(const std::vector<std::string>& header, const std::string& request,
                        const std::string& source, bool label_allowed) {
    std::size_t found = 0;
    bool matched = false;
    // Column 0 holds the labels: unless allowed, it is skipped here and refused by number below.
    for (std::size_t column = label_allowed ? 0 : 1; column < header.size(); ++column) {
        if (header[column] != request) {
            continue;
        }
        // The scan runs on past the first match so that a name shared by two columns is refused
        // rather than resolved to either.
        if (matched) {
            throw InputError(at_line(source, 1) + describe_column(header, found) + " and " +
                             describe_column(header, column) + " have the same name; choose one by its number");
        }
        found = column;
        matched = true;
    }
    if (matched) {
        return found;
    }
    std::size_t position = 0;
    const auto [end, error] = std::from_chars(request.data(), request.data() + request.size(), position);
    // Only a request that is wholly digits counts as a number: "3" gives index 2, while "3x", " 3"
    // and "" fall through to the error.
    if (error == std::errc() && end == request.data() + request.size() && !request.empty()) {
        if (position == 1 && !label_allowed) {
            throw InputError(at_line(source, 1) + describe_column(header, 0) +
                             " holds the labels and cannot be filtered");
        }
        // Numbers of 0 or past the header's width fall through to the error.
        if (position >= 1 && position <= header.size()) {
            return position - 1;
        }
    }
    throw InputError(at_line(source, 1) + "no column named '" + printable(request) + "' (nor a column number from " +
                     (label_allowed ? "1" : "2") + " to " + std::to_string(header.size()) + ")");
}

std::vector<std::string> read_header(CsvRows& rows, char delimiter, const std::string& source,
                                     std::size_t first_line) {
    std::vector<std::string> header;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        header.emplace_back(rows.field(k));
    }
    // Fewer than two fields means no series can exist, often because the file uses another
    // delimiter.
    if (header.size() >= 2) {
        return header;
    }
    std::string hint;
    // The first other delimiter found in the lone field becomes the hint: with ',' chosen, a
    // header "a;b" names ';'.
    for (const char other : {',', ';', '\t'}) {
        if (other != delimiter && !header.empty() && header[0].find(other) != std::string::npos) {
            hint = other == '\t' ? " (the header holds tabs: the file seems to use them between fields; choose tab "
                                   "with --delimiter)"
                                 : std::string(" (the header holds '") + other +
                                       "': the file seems to use it between fields; choose it with --delimiter)";
            break;
        }
    }
    throw InputError(at_line(source, first_line + rows.line()) + "the header names " +
                     std::to_string(header.size()) + " column; a label column and at least one series are needed" +
                     hint);
}

std::vector<Column> choose_columns(const std::vector<std::string>& header, const std::vector<std::string>& requests,
                                   const std::optional<std::size_t>& by, const std::string& source) {
    std::vector<std::size_t> candidates;
    for (std::size_t index = 1; index < header.size(); ++index) {
        // With groups, the grouping column and any column whose name marks a time axis are left
        // out of the candidates.
        if (!by || (index != *by && !names_time_axis(header[index]))) {
            candidates.push_back(index);
        }
    }
    // A request that names no column but holds commas is several: -c a,b.
    std::vector<std::string> named;
    for (const std::string& request : requests) {
        const bool a_name = std::find(header.begin(), header.end(), request) != header.end();
        // A request equal to a header name is kept whole even with commas; "a,b" becomes "a" and
        // "b", and "a," leaves an empty name that find_column refuses.
        for (std::size_t from = 0; !a_name && request.find(',') != std::string::npos;) {
            const std::size_t comma = request.find(',', from);
            named.push_back(request.substr(from, comma - from));
            if (comma == std::string::npos) {
                break;
            }
            from = comma + 1;
        }
        if (a_name || request.find(',') == std::string::npos) {
            named.push_back(request);
        }
    }
    // A lone candidate is named by its number, so it becomes a series and goes through the same
    // checks as a request.
    if (named.empty() && candidates.size() == 1) {
        named.push_back(std::to_string(candidates.front() + 1));
    }
    std::vector<Column> columns;
    for (const std::string& request : named) {
        const std::size_t index = find_column(header, request, source);
        for (const Column& earlier : columns) {
            if (earlier.index == index) {
                throw InputError(at_line(source, 1) + describe_column(header, index) + " is chosen twice");
            }
        }
        if (by && index == *by) {
            throw InputError(at_line(source, 1) + describe_column(header, index) +
                             " groups the rows and cannot also be a series");
        }
        columns.push_back(Column{index, Column::Kind::series});
    }
    // Undecided columns become series or are dropped by their first non-empty cell, as the Column
    // type describes.
    if (named.empty()) {
        for (const std::size_t index : candidates) {
            columns.push_back(Column{index, Column::Kind::undecided});
        }
    }
    return columns;
}
