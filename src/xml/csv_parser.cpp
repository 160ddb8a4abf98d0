/*
 * Walks one NUL-terminated text with a single cursor that only moves forward, storing the numbers
 * it meets in the caller's lists. parse and parseWave take their header lines through getNextLine
 * and then let readField convert the values in place, while parseWaveVariable finds the field ends
 * itself and hands each field to parseCsvValue. Because the cursor is shared and not rewound, a
 * reader starts where the previous call stopped. When a read fails, the values stored up to that
 * point stay in the table.
 */
#include "xml/csv_parser.hpp"

#include <charconv>
#include <cstring>
#include <system_error>

#include "json_common/logging/diagnostic_line.hpp"

namespace {

bool isPadding(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

bool isLineBreak(char c) {
    return c == '\n' || c == '\r';
}

}  // namespace

bool parseCsvValue(std::string_view field, double& value) {
    while (!field.empty() && isPadding(field.front())) {
        field.remove_prefix(1);
    }
    while (!field.empty() && isPadding(field.back())) {
        field.remove_suffix(1);
    }
    if (field.empty()) {
        return false;
    }
    double parsed = 0.0;
    auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), parsed, std::chars_format::general);
    // from_chars stops at the first character it cannot use, so "1.5x" converts but leaves ptr at
    // the x. Requiring ptr to reach the end refuses such a field.
    if (ec != std::errc{} || ptr != field.data() + field.size()) {
        return false;
    }
    value = parsed;
    return true;
}

// cursor and end are computed from members set before them, so the class must keep declaring
// lineStart, cursor and end in this order.
CsvParser::CsvParser(std::vector<std::vector<double>>& table, const char* text)
    : table(table), lineStart(text != nullptr ? text : ""), cursor(lineStart), end(cursor + std::strlen(cursor)) {}

bool CsvParser::getNextLine(std::string_view& line) {
    while (isLineBreak(*cursor)) {
        ++cursor;
    }
    if (*cursor == '\0') {
        return false;
    }
    lineStart = cursor;
    while (*cursor != '\n' && *cursor != '\0') {
        ++cursor;
    }
    // The cursor stays on the line feed that ended the line; parse and parseWave step over it
    // themselves before reading values.
    line = std::string_view(lineStart, static_cast<std::size_t>(cursor - lineStart));
    return true;
}

std::vector<std::string_view> CsvParser::tokenize(std::string_view line) {
    std::vector<std::string_view> cells;
    std::size_t start = 0;
    for (std::size_t pos = line.find(';'); pos != std::string_view::npos; pos = line.find(';', start)) {
        cells.push_back(line.substr(start, pos - start));
        start = pos + 1;
    }
    cells.push_back(line.substr(start));
    return cells;
}

bool CsvParser::fitsInText(std::size_t rows, std::size_t columns, std::size_t text_length) noexcept {
    if (rows == 0 || columns == 0) {
        return true;
    }
    // Dividing instead of multiplying keeps the test itself from overflowing, and once it passes,
    // rows * columns is at most text_length.
    if (rows > text_length || columns > text_length / rows) {
        return false;
    }
    // Six values need five separators between them: for 2 x 3 a text of 11 characters passes (5 <=
    // 5) and one of 10 is refused (5 <= 4).
    const std::size_t values = rows * columns;
    // values <= text_length here, so doubling cannot overflow unless the text is half the address
    // space; compare without doubling anyway.
    return values - 1 <= text_length - values;
}

bool CsvParser::readField(double& value, bool last_of_line) {
    // The number is read where it stands, so the field is walked once: what follows it, after
    // blanks, must be where the field ends.
    while (isPadding(*cursor)) {
        ++cursor;
    }
    double parsed = 0.0;
    const auto [ptr, ec] = std::from_chars(cursor, end, parsed, std::chars_format::general);
    if (ec != std::errc{}) {
        return false;
    }
    cursor = ptr;
    // A carriage return counts as padding, so a line ending in "\r\n" is left standing at its line
    // feed for the check below.
    while (isPadding(*cursor)) {
        ++cursor;
    }
    if (!last_of_line) {
        if (*cursor != ';') {
            return false;
        }
        ++cursor;
    } else if (*cursor == '\n') {
        ++cursor;
    } else if (*cursor != ';' && *cursor != '\0') {
        return false;
    }
    value = parsed;
    return true;
}

bool CsvParser::parse() {
    std::size_t cell_counts[3] = {};
    for (std::size_t& count : cell_counts) {
        std::string_view line;
        if (!getNextLine(line)) {
            return false;
        }
        count = tokenize(line).size();
    }
    const std::size_t column_count = cell_counts[0];
    if (cell_counts[1] != column_count || cell_counts[2] != column_count || table.size() < column_count) {
        DiagnosticLine::standardError() << "column size mismatch" << std::endl;
        return false;
    }
    // tokenize gives at least one cell even for a line without semicolons, so the size check above
    // also proves that the table has a first column.
    const std::size_t row_count = table.front().size();
    if (row_count == 0) {
        return true;
    }
    // Values are stored by position: every column read must hold every row.
    for (std::size_t column = 0; column < column_count; ++column) {
        if (table[column].size() < row_count) {
            return false;
        }
    }
    // Only the line feed ending the third header is skipped. readField does not skip line feeds,
    // so an empty line before the first row fails the read.
    if (*cursor == '\n') {
        ++cursor;
    }
    for (std::size_t row = 0; row < row_count; ++row) {
        for (std::size_t column = 0; column < column_count; ++column) {
            if (!readField(table[column][row], column + 1 == column_count)) {
                return false;
            }
        }
    }
    return true;
}

bool CsvParser::parseWave(std::size_t count) {
    for (int header = 0; header < 2; ++header) {
        std::string_view line;
        if (!getNextLine(line)) {
            return false;
        }
    }
    if (table.empty()) {
        return true;
    }
    if (*cursor == '\n') {
        ++cursor;
    }
    if (!fitsInText(table.size(), count, static_cast<std::size_t>(end - cursor))) {
        return false;
    }
    for (std::vector<double>& wave : table) {
        wave.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            if (!readField(wave[i], i + 1 == count)) {
                return false;
            }
        }
    }
    return true;
}

bool CsvParser::parseWaveVariable() {
    table.clear();
    for (;;) {
        while (isLineBreak(*cursor)) {
            ++cursor;
        }
        if (*cursor == '\0') {
            return true;
        }
        std::vector<double>& wave = table.emplace_back();
        while (!isLineBreak(*cursor) && *cursor != '\0') {
            const char* start = cursor;
            while (*cursor != ';' && !isLineBreak(*cursor) && *cursor != '\0') {
                ++cursor;
            }
            // Only a field without any character is skipped: "1;;2" gives the list 1, 2, but "1;
            // ;2" fails because parseCsvValue refuses a blank field.
            if (cursor != start) {
                double value = 0.0;
                if (!parseCsvValue(std::string_view(start, static_cast<std::size_t>(cursor - start)), value)) {
                    return false;
                }
                wave.push_back(value);
            }
            if (*cursor == ';') {
                ++cursor;
            }
        }
    }
}
