/*
 * Builds and checks the ';'-separated table text of the dataset elements. For writing,
 * appendPrecise formats a number, endLine closes a line of cells and appendCData stores the
 * finished text. For reading, keepBlankHeaderLines prepares the header lines for the parser and
 * tableFitsText judges declared counts against the size of the text.
 */
#include "jobs/dataset/dataset_csv_text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "json_common/memory/input_allowance.hpp"
#include "json_common/number_text.hpp"
#include "xml/csv_parser.hpp"

namespace DatasetCsvText {

void appendPrecise(std::string& out, double value) {
    // The longest text at 17 digits has 24 characters, as in -1.2345678901234567e-308, so the
    // conversion cannot run out of room and ec needs no check.
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    out.append(buffer, end);
}

void endLine(std::string& line) {
    if (!line.empty() && line.back() == ';') {
        line.back() = '\n';
    }
}

void appendCData(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* csv, const std::string& text) {
    const auto appendPiece = [&](const char* piece) {
        tinyxml2::XMLText* node = document.NewText(piece);
        node->SetCData(true);
        csv->InsertEndChild(node);
    };
    std::size_t start = 0;
    // Each cut falls after "]]", and the next search starts at the '>': "a]]>b" becomes the pieces
    // "a]]" and ">b".
    for (std::size_t end = text.find("]]>"); end != std::string::npos; end = text.find("]]>", start)) {
        appendPiece(text.substr(start, end + 2 - start).c_str());
        start = end + 2;
    }
    // The rest is added even when it is empty, so an empty text still gives one CDATA child.
    appendPiece(start == 0 ? text.c_str() : text.substr(start).c_str());
}

void keepBlankHeaderLines(std::string& text) {
    std::size_t pos = 0;
    if (text.starts_with("\r\n")) {
        pos = 2;
    } else if (text.starts_with('\n')) {
        pos = 1;
    }
    for (int line = 0; line < 3 && pos <= text.size(); ++line) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        // A line holding nothing but '\r' counts as blank too. The inserted blank moves the line
        // feed by one, hence the step of end: "\n\n\n\n1" becomes "\n \n \n \n1".
        if (text.find_first_not_of('\r', pos) >= end) {
            text.insert(pos, 1, ' ');
            ++end;
        }
        pos = end + 1;
    }
}

namespace {

// Cells of the first non-blank line, where the table parser takes its column count from.
std::size_t headerCells(std::string_view text) {
    const std::size_t start = text.find_first_not_of("\r\n");
    if (start == std::string_view::npos) {
        return 0;
    }
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    return static_cast<std::size_t>(std::count(line.begin(), line.end(), ';')) + 1;
}

}  // namespace

bool tableFitsText(unsigned __int128 rows, std::size_t columns, std::string_view text) {
    // Must come before the casts below, which would cut a larger total down to a small one.
    if (rows > SIZE_MAX) {
        return false;
    }
    // With 5 declared columns and 3 header cells, 3 cells per row are checked; the minimum of 1
    // covers zero columns or a text without a header.
    const std::size_t read = std::max<std::size_t>(std::min(columns, headerCells(text)), 1);
    if (!CsvParser::fitsInText(static_cast<std::size_t>(rows), read, text.size())) {
        return false;
    }
    // Zero-filled columns beside a short header cost memory the text does not account for, while
    // each declared column costs the file only a few bytes: the table stays within the input
    // allowance of its text.
    return InputAllowance::fits(InputAllowance::mulSaturated(static_cast<std::uint64_t>(rows), columns), text.size());
}

std::string decimal(unsigned __int128 value) {
    if (value <= UINT64_MAX) {
        return NumberText::fromUInt(static_cast<std::uint64_t>(value));
    }
    std::string digits;
    // The lowest digit comes off first, so each one is put in front of those before it.
    while (value != 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    }
    return digits;
}

}  // namespace DatasetCsvText
