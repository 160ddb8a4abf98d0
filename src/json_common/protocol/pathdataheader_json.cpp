/*
 * Converts a PathDataHeader to and from JSON through the tag_invoke overloads that Boost.JSON's
 * value_from and value_to look up. The columns have no array of their own: their dimensions and
 * units are written as two separate lists beside the other members.
 */
#include "json_common/protocol/pathdataheader_json.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>

#include "json_common/detail/lenient_read.hpp"

namespace json = boost::json;

void tag_invoke(json::value_from_tag, json::value& out, const PathDataHeader& header) {
    json::object object;
    object.emplace("name", header.name);
    object.emplace("dimensions", ColumnList::texts(header.columns, &ColumnHeader::dimension));
    object.emplace("polynomial", json::value_from(header.polynomial));
    object.emplace("units", ColumnList::texts(header.columns, &ColumnHeader::unit));
    object.emplace("uri", header.uri);
    out = std::move(object);
}

PathDataHeader tag_invoke(json::value_to_tag<PathDataHeader>, const json::value& in) {
    const auto* object = in.if_object();
    if (!object) return {};
    PathDataHeader header;
    header.name = LenientJson::stringOr(*object, "name", PathDataHeader::UNNAMED);
    header.uri = LenientJson::stringOr(*object, "uri");
    // The whole value is passed on, not one member, because the data of the columns is spread over
    // several members of it.
    header.columns = json::value_to<std::vector<ColumnHeader>>(in);
    // A null under this key still counts as present and goes to the polynomial's own conversion.
    if (const auto* polynomial = object->if_contains("polynomial")) {
        header.polynomial = json::value_to<UserPolynomial>(*polynomial);
    }
    return header;
}
