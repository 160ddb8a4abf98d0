#pragma once
// The device tree as the element "hardware-info" of a measurement file. The form follows the member
// lists of the structures: one element per structure, named by the member that holds it; scalars as
// attributes named like the member; lists as a container named like the member holding one item per
// entry, named like the container without its last letter ("paths" holds "path").

#include <tinyxml2.h>

#include <type_traits>
#include <vector>

#include "hardware/hardware_info.hpp"

namespace VXml {

// A new, unattached "hardware-info" element made by `document`.
tinyxml2::XMLElement* hardwareInfoToXmlNode(const HardwareInfo& info, tinyxml2::XMLDocument& document);

// Reads the workstation, paths, potentiostats and cards from the "hardware-info" element itself.
// All four parts are read whatever became of the others; a part whose reading fails keeps what
// `info` held before. True only when all four were read. Missing or malformed numbers and flags
// read as zero or false; what fails is a missing element or container, or a missing text
// attribute of an item.
bool hardwareInfoFromXmlNode(HardwareInfo& info, tinyxml2::XMLElement* hardwareInfo);

// The generic writer: a new, unattached element `name` for a described structure or a list of
// them (a list becomes the container element `name`), or for the workstation record.
template <class T>
tinyxml2::XMLElement* described_object_to_element(const T& value, const char* name, tinyxml2::XMLDocument& document);

// The generic reader of the workstation record and of the lists: from the first child of `element`
// named `name`, or from `element` itself when `name` is null. A list is replaced only when every
// item reads; otherwise it stays as it was and the result is false.
template <class T>
bool described_object_from_element(T& value, const char* name, tinyxml2::XMLElement* element);

}  // namespace VXml
