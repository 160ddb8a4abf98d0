#pragma once
// One potentiostat that reports values during an impedance measurement.

#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <vector>

#include "json_common/configuration/user_polynomial_json.hpp"
#include "json_common/protocol/columnheader_json.hpp"

struct PotentiostatDataHeader {
    std::string uri;  // hardware URI of the potentiostat
    std::vector<ColumnHeader> columns;
    UserPolynomial polynomial;

    friend bool operator==(const PotentiostatDataHeader&, const PotentiostatDataHeader&) = default;
};

// {"dimensions", "polynomial", "units", "uri"}, in this order; no "urns".
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const PotentiostatDataHeader& header);

// Lenient: a value that is not an object gives an empty uri, no columns and the default
// polynomial. The polynomial comes from "polynomial", else from "potentiostatic_polynomial" (what
// older firmware sends), else the default. Column and polynomial element errors propagate.
PotentiostatDataHeader tag_invoke(boost::json::value_to_tag<PotentiostatDataHeader>, const boost::json::value& in);
