#pragma once

#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The wave layout of impedance datasets in files of format version 2 and older: every synchronous
// path declares one wave size, and its wave table holds one wave of exactly that size per data row.
namespace VXml::Legacy {

// The "wave-size" attribute of a path's column description: 256 when it is absent or not an integer
// (or there is no element), 0 when it is negative.
std::int64_t readPathWaveSize(const tinyxml2::XMLElement* path);

// Two header lines, then rows lines of waveSize values each, the n-th line giving the wave of the
// n-th data row; waves ends up with exactly rows lists. A text too short to hold rows x waveSize
// values is refused before anything is allocated. rows is the dataset's row count, which its reader
// has already checked against its data table.
bool parseFixedSizeWaveTable(std::vector<std::vector<double>>& waves, const char* text, std::size_t rows,
                             std::size_t waveSize);

// What the wave tables of sync paths of these wave sizes make for rows data rows, in the slots of
// InputAllowance. Every path gets one list per row whatever its size, so a size of 0 costs lists
// that the wave table need not hold a single character for: the check of each table against its
// own text cannot see them, and the dataset's reader weighs this count against all its tables.
std::uint64_t fixedSizeWaveTableSlots(std::size_t rows, const std::vector<std::size_t>& waveSizes);

}  // namespace VXml::Legacy
