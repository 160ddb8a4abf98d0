/*
 * Maps the DC header to a JSON object with the column arrays nested under "columns", and back.
 * Both directions leave the arrays themselves to the column-list code.
 */
#include "json_common/protocol/livedataheader_json.hpp"

#include <boost/json/value_to.hpp>

#include "json_common/detail/lenient_read.hpp"

namespace json = boost::json;

void tag_invoke(json::value_from_tag, json::value& out, const LiveDataHeader& header) {
    json::object columns;
    columns.emplace("dimensions", ColumnList::texts(header.columns, &ColumnHeader::dimension));
    columns.emplace("units", ColumnList::texts(header.columns, &ColumnHeader::unit));
    // Written even when each urn is empty: the three arrays then have equal length, and the
    // reader, which stops at the shortest, gets every column back.
    columns.emplace("urns", ColumnList::texts(header.columns, &ColumnHeader::urn));

    json::object object;
    object.emplace("measurement_type", header.measurement_type);
    object.emplace("measurement_type_short", header.measurement_type_short);
    object.emplace("columns", std::move(columns));
    out = std::move(object);
}

LiveDataHeader tag_invoke(json::value_to_tag<LiveDataHeader>, const json::value& in) {
    const auto* object = in.if_object();
    if (!object) return {};
    const auto* type = LenientJson::ifString(*object, "measurement_type");
    const auto* typeShort = LenientJson::ifString(*object, "measurement_type_short");
    const auto* columns = object->if_contains("columns");
    // Checked before any column is read, so a bad element can throw only when both names are
    // present. An empty "columns" object passes and gives a header with names but no columns.
    if (!type || !typeShort || !columns || !columns->is_object()) return {};
    return LiveDataHeader(std::string(*type), std::string(*typeShort),
                          json::value_to<std::vector<ColumnHeader>>(*columns));
}
