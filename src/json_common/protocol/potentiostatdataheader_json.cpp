/*
 * Converts a PotentiostatDataHeader to and from JSON for Boost.JSON's value_from and value_to,
 * writing the columns as separate lists of dimensions and units. Only the reader knows a second
 * key for the polynomial.
 */
#include "json_common/protocol/potentiostatdataheader_json.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>

#include "json_common/detail/lenient_read.hpp"

namespace json = boost::json;

void tag_invoke(json::value_from_tag, json::value& out, const PotentiostatDataHeader& header) {
    json::object object;
    object.emplace("dimensions", ColumnList::texts(header.columns, &ColumnHeader::dimension));
    object.emplace("polynomial", json::value_from(header.polynomial));
    object.emplace("units", ColumnList::texts(header.columns, &ColumnHeader::unit));
    object.emplace("uri", header.uri);
    out = std::move(object);
}

PotentiostatDataHeader tag_invoke(json::value_to_tag<PotentiostatDataHeader>, const json::value& in) {
    const auto* object = in.if_object();
    if (!object) return {};
    PotentiostatDataHeader header;
    header.uri = LenientJson::stringOr(*object, "uri");
    const auto* polynomial = object->if_contains("polynomial");
    // The second key is tried only when the first is absent; a null under "polynomial" counts as
    // present and hides it.
    if (!polynomial) polynomial = object->if_contains("potentiostatic_polynomial");
    if (polynomial) header.polynomial = json::value_to<UserPolynomial>(*polynomial);
    // Takes the whole value, since the column data is spread over several of its members.
    header.columns = json::value_to<std::vector<ColumnHeader>>(in);
    return header;
}
