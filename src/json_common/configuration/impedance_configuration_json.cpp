/*
 * Converts one quotient definition to and from a JSON object, with the lenient string helper
 * supplying an empty text for each unusable member.
 */
#include "json_common/configuration/impedance_configuration_json.hpp"

#include <boost/json/object.hpp>

#include "json_common/detail/lenient_read.hpp"

namespace json = boost::json;

void tag_invoke(json::value_from_tag, json::value& out, const ImpedanceConfiguration& configuration) {
    json::object object;
    object.emplace("numerator", configuration.numerator);
    object.emplace("denominator", configuration.denominator);
    object.emplace("impedance_name", configuration.impedance_name);
    out = std::move(object);
}

// Each member falls back separately: {"numerator": "a", "denominator": 5} keeps "a" and leaves the
// other two texts empty.
ImpedanceConfiguration tag_invoke(json::value_to_tag<ImpedanceConfiguration>, const json::value& in) {
    const auto* object = in.if_object();
    if (!object) return {};
    return ImpedanceConfiguration{LenientJson::stringOr(*object, "numerator"),
                                  LenientJson::stringOr(*object, "denominator"),
                                  LenientJson::stringOr(*object, "impedance_name")};
}
