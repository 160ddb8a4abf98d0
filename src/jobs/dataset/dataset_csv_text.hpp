#pragma once
// The ';'-separated table text inside the DC and impedance "dataset" elements: what the writers
// and readers of both do to it alike.

#include <tinyxml2.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "jobs/dataset/row_total.hpp"

namespace DatasetCsvText {

// The "%.17g" text of the C locale (17 significant digits, "nan", "-nan", "inf", "-inf"), made
// without printf so the process locale cannot turn the point into a comma.
void appendPrecise(std::string& out, double value);

// Closes a line of ';'-terminated cells: the last ';' becomes the line feed. A line without cells
// gets nothing, so a header of no columns adds no line at all.
void endLine(std::string& line);

// Adds the text as CDATA children of csv. A CDATA section cannot hold "]]>", so a text that
// contains it (only possible through a column's texts) is split between "]]" and ">"; the readers
// join the children again, so the table reads back unchanged.
void appendCData(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* csv, const std::string& text);

// With a single column a header line is blank whenever that column's name, unit or URN is empty,
// and the table parser, which skips blank lines wherever it looks for one, would take the first
// row for a header line. Only a header line's cell count matters, so a blank one gets one blank
// character: still one cell, but no longer skipped. The writers' layout is one line feed, then
// the three header lines.
void keepBlankHeaderLines(std::string& text);

// Whether a data table text can be read into `rows` rows of `columns` declared columns before
// anything is sized by those counts. The rows must fit the text with the cells its header lines
// actually have (fewer cells than columns is a valid table: the other columns stay 0), and the
// zero-filled columns may not outgrow the text by far: a false length in a file must not make a
// reader allocate beyond the file's own size.
bool tableFitsText(RowTotal rows, std::size_t columns, std::string_view text);

// Decimal text of a 128-bit row total, which the sum of the sections' 64-bit lengths may need.
std::string decimal(RowTotal value);

}  // namespace DatasetCsvText
