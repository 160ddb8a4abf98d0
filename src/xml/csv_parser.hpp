#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// Reads the ';'-separated number tables that dataset elements carry as text, in place and into
// the caller's lists. Three forms: data tables (three header lines, then the rows the caller
// expects), fixed wave tables (two header lines, then one wave of a given length per line) and
// variable wave tables (no header, one wave of any length per non-empty line). Every reader answers
// true or false; why a table did not read is the caller's to say.
class CsvParser {
public:
    // The text must stay alive and unchanged while the parser is used; a null text reads as empty.
    CsvParser(std::vector<std::vector<double>>& table, const char* text);

    // The next non-empty line (line feeds and carriage returns before it are skipped). A carriage
    // return inside or at the end of the line stays in it. False at the end of the text.
    bool getNextLine(std::string_view& line);

    // The line's cells between ';', untrimmed; n semicolons give n + 1 cells.
    static std::vector<std::string_view> tokenize(std::string_view line);

    // A data table into the caller's columns, each already sized to the row count (the length of
    // the first column). The three header lines fix the column count; when their cell counts differ
    // or exceed the columns, "column size mismatch" goes to standard error. Columns beyond the
    // column count are left alone; a column shorter than the row count makes the table unreadable.
    bool parse();

    // A fixed wave table: two header lines, then for every list of the table one line of exactly
    // count values; every list is made count values long. A table whose lists cannot all be held by
    // the rest of the text is refused before anything is resized.
    bool parseWave(std::size_t count);

    // Replaces the table by one list per non-empty line from the reading position to the end;
    // empty fields are skipped, a line of semicolons gives an empty list.
    bool parseWaveVariable();

    // Whether a text of text_length characters can hold rows x columns values at all (each value
    // takes at least one character and a separator). Readers ask before they size a table by a
    // count the file declares, so a false count cannot make them allocate beyond the file's size.
    static bool fitsInText(std::size_t rows, std::size_t columns, std::size_t text_length) noexcept;

private:
    // One field from the reading position up to ';', line feed or the end of the text, and what
    // follows it: a ';' that must come when the field is not the last of its line, or a line feed
    // that is stepped over after the last.
    bool readField(double& value, bool last_of_line);

    std::vector<std::vector<double>>& table;
    const char* lineStart;
    const char* cursor;
    const char* end;
};

// One field of a table: blanks, tabs and carriage returns around it are ignored; what is left must
// be a whole number in the general notation (optional minus, digits, fraction, exponent, or
// inf/infinity/nan in any case) within the double range. No plus sign, no comma, no hexadecimal.
// The value is stored only when the field is valid.
bool parseCsvValue(std::string_view field, double& value);

namespace VXml {
using ::CsvParser;
using ::parseCsvValue;
}  // namespace VXml
