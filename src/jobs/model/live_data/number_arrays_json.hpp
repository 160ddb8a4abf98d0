#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <vector>

// Readers of the number lists that live-data events carry. A defect is raised as the JSON
// library's conversion error (boost::system::system_error with a boost::json::error), so callers
// see the same failure whichever reader met it.
namespace LiveDataJson {

// Integers of either sign become doubles; anything but a number raises error::not_number.
double toDouble(const boost::json::value& value);

// An array of numbers; not an array raises error::not_array.
std::vector<double> toDoubles(const boost::json::value& value);

// An array of arrays of numbers, rows kept in order; rows may be empty.
std::vector<std::vector<double>> toDoubleTable(const boost::json::value& value);

// A whole number from 0 to 2^64-1 given as any JSON number kind; anything else that is a number
// raises error::not_exact. The caller decides what a value that is not a number means.
std::uint64_t toUnsignedExact(const boost::json::value& value);

}  // namespace LiveDataJson
