/*
 * Translates between url and urn by a linear search over the paths and then the potentiostats of a
 * HardwareInfo. One template does the search and gets the key and value fields as member pointers,
 * so both directions keep the same order. The public functions reduce its optional result to a yes
 * or no, or to a string.
 */
#include "main/hardware_info_lookup.hpp"

#include <optional>

namespace vorlan_python {

namespace {

// The value field of the first path, then of the first potentiostat, whose key field equals `text`.
template <class Field>
std::optional<std::string> lookUpField(const HardwareInfo& info, std::string_view text, Field PathInfo::*pathKey,
                                       Field PathInfo::*pathValue, Field PotentiostatInfo::*potKey,
                                       Field PotentiostatInfo::*potValue) {
    // The first match ends the search: when a path and a potentiostat share a urn, the path's url
    // is returned.
    for (const PathInfo& path : info.paths) {
        if (path.*pathKey == text) return path.*pathValue;
    }
    for (const PotentiostatInfo& potentiostat : info.potentiostats) {
        if (potentiostat.*potKey == text) return potentiostat.*potValue;
    }
    return std::nullopt;
}

std::optional<std::string> byUrn(const HardwareInfo& info, std::string_view urn) {
    return lookUpField(info, urn, &PathInfo::urn, &PathInfo::url, &PotentiostatInfo::urn, &PotentiostatInfo::url);
}

std::optional<std::string> byUrl(const HardwareInfo& info, std::string_view url) {
    return lookUpField(info, url, &PathInfo::url, &PathInfo::urn, &PotentiostatInfo::url, &PotentiostatInfo::urn);
}

}  // namespace

bool hardwareInfoContainsUrn(const HardwareInfo& info, std::string_view urn) {
    return byUrn(info, urn).has_value();
}

bool hardwareInfoContainsUrl(const HardwareInfo& info, std::string_view url) {
    return byUrl(info, url).has_value();
}

// An empty string does not by itself prove the urn unknown, since the element found may have an
// empty url.
std::string hardwareInfoUrnToUrl(const HardwareInfo& info, std::string_view urn) {
    return byUrn(info, urn).value_or(std::string());
}

std::string hardwareInfoUrlToUrn(const HardwareInfo& info, std::string_view url) {
    return byUrl(info, url).value_or(std::string());
}

}  // namespace vorlan_python
