#pragma once
// One impedance of an impedance measurement: the quotient of two signal paths, its name and the
// columns of its table.

#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "json_common/protocol/columnheader_json.hpp"

struct ImpedanceDataHeader {
    std::string numerator;       // hardware URI of the numerator path
    std::string denominator;     // hardware URI of the denominator path
    std::string impedance_name;  // as configured, or derived from the paths
    std::vector<ColumnHeader> columns;

    ImpedanceDataHeader() = default;
    // An empty name is derived from the paths: "numerator/denominator" with every ':' turned into
    // '.', so MAIN:1:POT:U over MAIN:1:POT:I is named MAIN.1.POT.U/MAIN.1.POT.I. Two empty paths
    // leave the name empty.
    ImpedanceDataHeader(std::string_view numerator, std::string_view denominator, std::vector<ColumnHeader>&& columns,
                        std::string_view impedance_name);

    // The impedance's own uri: numerator, '/', denominator; "/" when both are empty.
    std::string getUri() const { return numerator + "/" + denominator; }

    friend bool operator==(const ImpedanceDataHeader&, const ImpedanceDataHeader&) = default;
};

// {"paths": {"numerator", "denominator"}, "impedance_name", "dimensions", "units"}; no "urns".
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const ImpedanceDataHeader& header);

// Lenient: a value that is not an object gives the empty record; paths count only when "paths" is
// an object holding both as strings; a missing name is derived. Column element errors propagate.
ImpedanceDataHeader tag_invoke(boost::json::value_to_tag<ImpedanceDataHeader>, const boost::json::value& in);
