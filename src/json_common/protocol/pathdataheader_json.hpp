#pragma once
// One sampled signal path of an impedance measurement (synchronous or asynchronous).

#include <boost/json/conversion.hpp>
#include <boost/json/value.hpp>
#include <string>
#include <vector>

#include "json_common/configuration/user_polynomial_json.hpp"
#include "json_common/protocol/columnheader_json.hpp"

struct PathDataHeader {
    std::string uri;   // hardware URI; datasets match the paths of two headers by it
    std::string name;  // dimension name such as "voltage"; datasets find a path by it
    std::vector<ColumnHeader> columns;
    UserPolynomial polynomial;

    // The name a path gets when the workstation sends none.
    static constexpr const char* UNNAMED = "unnamed";

    friend bool operator==(const PathDataHeader&, const PathDataHeader&) = default;
};

// {"name", "dimensions", "polynomial", "units", "uri"}, in this order; no "urns".
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const PathDataHeader& header);

// Lenient: a value that is not an object gives empty texts, no columns and the default polynomial;
// a missing name reads as "unnamed". Column and polynomial element errors propagate.
PathDataHeader tag_invoke(boost::json::value_to_tag<PathDataHeader>, const boost::json::value& in);
