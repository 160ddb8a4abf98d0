/*
 * Converts WorkstationInfo to and from JSON through boost::json's tag_invoke customisation point.
 * Writing emits every member shown here, with the mode as a name where one exists. Reading starts
 * from a default-constructed value and replaces fields one by one, so input that is not an object
 * yields the defaults instead of an error.
 */
#include "json_common/configuration/device/workstation_info_json.hpp"

#include <boost/json/object.hpp>

#include "json_common/detail/enum_names.hpp"
#include "json_common/detail/lenient_read.hpp"
#include "json_common/json_numbers.hpp"

namespace json = boost::json;

namespace {

// Gives 0 for a version that is missing, not convertible to an integer, zero or negative. The sign
// check comes before the cast because -3 would turn into 18446744073709551613.
std::uint64_t readProtocolVersion(const json::object& object) {
    const auto* member = object.if_contains("protocol_version");
    if (!member) return 0;
    boost::system::error_code ec;
    const auto version = JsonNumbers::toInt64(*member, ec);
    return (!ec && version > 0) ? static_cast<std::uint64_t>(version) : 0;
}

}  // namespace

void tag_invoke(json::value_from_tag, json::value& out, const WorkstationInfo& info) {
    json::object object;
    object.emplace("protocol_version", info.protocol_version);
    object.emplace("serial_number", info.serial_number);
    object.emplace("model_name", info.model_name);
    object.emplace("firmware_version", info.firmware_version);
    object.emplace("firmware_build_id", info.firmware_build_id);
    object.emplace("cpu_card_uuid", info.cpu_card_uuid);
    object.emplace("system_mac", info.system_mac);
    object.emplace("system_name", info.system_name);
    if (auto name = EnumNames::name(info.mode)) {
        object.emplace("mode", *name);
    } else {
        // A mode without a name is still written, as its underlying number.
        object.emplace("mode", static_cast<std::int64_t>(info.mode));
    }
    out = std::move(object);
}

WorkstationInfo tag_invoke(json::value_to_tag<WorkstationInfo>, const json::value& in) {
    WorkstationInfo info;
    const auto* object = in.if_object();
    if (!object) return info;
    info.protocol_version = readProtocolVersion(*object);
    info.serial_number = LenientJson::stringOr(*object, "serial_number");
    info.model_name = LenientJson::stringOr(*object, "model_name");
    info.firmware_version = LenientJson::stringOr(*object, "firmware_version");
    info.firmware_build_id = LenientJson::stringOr(*object, "firmware_build_id");
    info.cpu_card_uuid = LenientJson::stringOr(*object, "cpu_card_uuid");
    info.system_mac = LenientJson::stringOr(*object, "system_mac");
    info.system_name = LenientJson::stringOr(*object, "system_name");
    // Only a string is considered here; otherwise the mode keeps its default-constructed value. A
    // string that names no known mode becomes NORMAL.
    if (const auto* mode = LenientJson::ifString(*object, "mode")) {
        info.mode = EnumNames::fromName<WorkstationModeEnum>(*mode).value_or(WorkstationModeEnum::NORMAL);
    }
    return info;
}
