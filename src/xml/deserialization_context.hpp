#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "json_common/logging/error_object.hpp"
#include "xml/vorlan_file_info.hpp"
#include "xml/xml_format_version.hpp"

namespace VXml {

// What every payload reader gets for one import: the file information, the format version that
// governs the layout, and the slot for the reason of a failure.
struct DeserializationContext {
    // Default-constructed for a bare payload read without file information.
    VorlanFileInfo file_info;
    // The file's checked version, or CURRENT for a bare payload.
    std::uint64_t file_format_version = XmlFormatVersion::CURRENT;
    // The innermost failing reader's reason; enclosing readers add theirs only when none is here.
    std::optional<ErrorObject> error;
};

// Stores RESOURCE_CONTENT_INVALID "resource content invalid: {0}" with the reason, replacing any
// error already there.
void setContextError(DeserializationContext& context, std::string_view reason);

// The reading convention in one call: records the reason only when no reader recorded one yet, so
// the most precise reason survives.
void setContextErrorIfNone(DeserializationContext& context, std::string_view reason);

}  // namespace VXml
