#pragma once
// Lookups between the two names every path and every potentiostat of the device tree carries: its
// url and its urn. Whole texts compared byte by byte; the paths are searched before the
// potentiostats, earlier entries before later ones; cards and workstation are never searched.

#include <string>
#include <string_view>

#include "hardware/hardware_info.hpp"

namespace vorlan_python {

bool hardwareInfoContainsUrn(const HardwareInfo& info, std::string_view urn);
bool hardwareInfoContainsUrl(const HardwareInfo& info, std::string_view url);
// The url of the first element with this urn, or "".
std::string hardwareInfoUrnToUrl(const HardwareInfo& info, std::string_view urn);
// The urn of the first element with this url, or "".
std::string hardwareInfoUrlToUrn(const HardwareInfo& info, std::string_view url);

}  // namespace vorlan_python
