#pragma once
// One column of a measured table and the JSON form of a list of columns: three parallel arrays
// "dimensions", "units" and (optionally) "urns" inside whichever object owns the columns.

#include <boost/json/array.hpp>
#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <utility>
#include <vector>

struct ColumnHeader {
    std::string dimension;  // the quantity, as the sender names it
    std::string unit;
    std::string urn;  // the hardware signal; empty when the sender gave none

    ColumnHeader() = default;
    ColumnHeader(std::string dimension, std::string unit, std::string urn = {})
        : dimension(std::move(dimension)), unit(std::move(unit)), urn(std::move(urn)) {}

    friend bool operator==(const ColumnHeader&, const ColumnHeader&) = default;
};

// Reads the columns from the object that holds the three arrays. Missing or mistyped "dimensions"
// or "units" give no columns; "urns" is optional; the shortest array decides the count. An element
// used that is not a string throws boost::system::system_error (not_string).
std::vector<ColumnHeader> tag_invoke(boost::json::value_to_tag<std::vector<ColumnHeader>>,
                                     const boost::json::value& in);

namespace ColumnList {

// One of the parallel arrays, e.g. texts(columns, &ColumnHeader::unit) for "units". Each header
// writer places the arrays itself, since the records disagree on member order.
boost::json::array texts(const std::vector<ColumnHeader>& columns, std::string ColumnHeader::*field);

}  // namespace ColumnList
