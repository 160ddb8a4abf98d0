/*
 * Converts a ResourceInfo to and from JSON, with its three enumerations written as names. In both
 * directions a value or name that is not known falls back to the enumerator 0, so reading does not
 * fail on a type it has never seen.
 */
#include "json_common/resources/resourceinfo_json.hpp"

#include <boost/json/object.hpp>

#include "json_common/detail/enum_names.hpp"
#include "json_common/detail/lenient_read.hpp"
#include "json_common/json_numbers.hpp"

namespace json = boost::json;

namespace {

// Unknown values are written as the enumerator 0, which the workstation treats as "unspecified".
template <class E>
std::string_view nameOrFirst(E value) {
    // The argument of value_or is evaluated on each call, also for a known value, so each enum
    // used here must describe its enumerator 0.
    return EnumNames::name(value).value_or(*EnumNames::name(E{}));
}

// No text under the key and a text that names no enumerator end the same way: "type": "FOO" reads
// as UNDEFINED.
template <class E>
E enumOrFirst(const json::object& object, std::string_view key) {
    const auto* text = LenientJson::ifString(object, key);
    return text ? EnumNames::fromName<E>(*text).value_or(E{}) : E{};
}

}  // namespace

void tag_invoke(json::value_from_tag, json::value& out, const ResourceInfo& info) {
    json::object object;
    object.emplace("resource_id", info.resource_id);
    object.emplace("type", nameOrFirst(info.type));
    object.emplace("sub_type", nameOrFirst(info.sub_type));
    object.emplace("created_by", nameOrFirst(info.created_by));
    object.emplace("job_id", info.job_id);
    object.emplace("name", info.name);
    object.emplace("created", info.created);
    object.emplace("updated", info.updated);
    object.emplace("size", info.size);
    // The content is copied into the output, so the header shared between copies of the info stays
    // untouched.
    object.emplace("header", info.header ? *info.header : json::value(nullptr));
    out = std::move(object);
}

ResourceInfo tag_invoke(json::value_to_tag<ResourceInfo>, const json::value& in) {
    ResourceInfo info;
    const auto* object = in.if_object();
    if (!object) return info;
    info.resource_id = LenientJson::stringOr(*object, "resource_id");
    info.type = enumOrFirst<ResourceTypeEnum>(*object, "type");
    info.sub_type = enumOrFirst<ResourceSubTypeEnum>(*object, "sub_type");
    info.created_by = enumOrFirst<ResourceCreatedByEnum>(*object, "created_by");
    if (const auto* size = object->if_contains("size"); size && size->is_number()) {
        info.size = JsonNumbers::toUInt64(*size);
    }
    // The writer puts out null for a missing header; treating null as absent makes that read back
    // as an empty pointer.
    if (const auto* header = object->if_contains("header"); header && !header->is_null()) {
        info.header = std::make_shared<json::value>(*header);
    }
    info.job_id = LenientJson::stringOr(*object, "job_id");
    info.name = LenientJson::stringOr(*object, "name");
    info.created = LenientJson::stringOr(*object, "created");
    info.updated = LenientJson::stringOr(*object, "updated");
    return info;
}
