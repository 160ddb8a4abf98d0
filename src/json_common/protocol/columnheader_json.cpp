/*
 * Turns three parallel JSON arrays into one list of column records, and one field of such a list
 * back into an array. Position is the only link between the arrays, so both directions keep the
 * order.
 */
#include "json_common/protocol/columnheader_json.hpp"

#include <algorithm>

#include "json_common/detail/lenient_read.hpp"

namespace json = boost::json;

namespace {

// The caller keeps i below the size of each array it reads, as the index is not checked here.
std::string elementText(const json::array& array, std::size_t i) {
    const auto* text = array[i].if_string();
    if (!text) LenientJson::raise(json::error::not_string);
    return std::string(text->data(), text->size());
}

// Null stands for both an absent member and one that is not an array.
const json::array* arrayMember(const json::object& object, std::string_view key) {
    const auto* member = object.if_contains(key);
    return member ? member->if_array() : nullptr;
}

}  // namespace

std::vector<ColumnHeader> tag_invoke(json::value_to_tag<std::vector<ColumnHeader>>, const json::value& in) {
    std::vector<ColumnHeader> columns;
    const auto* object = in.if_object();
    if (!object) return columns;
    const auto* dimensions = arrayMember(*object, "dimensions");
    const auto* units = arrayMember(*object, "units");
    if (!dimensions || !units) return columns;
    const auto* urns = arrayMember(*object, "urns");

    std::size_t count = std::min(dimensions->size(), units->size());
    // An absent "urns" leaves the count alone, but an empty array brings it to 0. With 3
    // dimensions, 2 units and 5 urns, 2 columns result and the third dimension is never looked at,
    // whatever its type.
    if (urns) count = std::min(count, urns->size());
    // The count is bounded by arrays already in memory, so reserving is safe.
    columns.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        columns.emplace_back(elementText(*dimensions, i), elementText(*units, i),
                             urns ? elementText(*urns, i) : std::string{});
    }
    return columns;
}

namespace ColumnList {

json::array texts(const std::vector<ColumnHeader>& columns, std::string ColumnHeader::*field) {
    json::array out;
    out.reserve(columns.size());
    // Empty texts are written too, so index i means the same column in each array.
    for (const auto& column : columns) out.emplace_back(json::string(column.*field));
    return out;
}

}  // namespace ColumnList
