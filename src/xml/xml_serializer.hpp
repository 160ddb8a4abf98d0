#pragma once

#include <tinyxml2.h>

namespace VXml {

// The argument of XmlSerializable::acceptSerializer for one call: the document that creates and
// owns every new element, and the slot in which the serializable leaves the one element it made.
struct XmlSerializer {
    // Never null; not owned.
    tinyxml2::XMLDocument* document = nullptr;
    // Null on entry. Stays null when the serializable has no XML form.
    tinyxml2::XMLElement* element = nullptr;
};

}  // namespace VXml
