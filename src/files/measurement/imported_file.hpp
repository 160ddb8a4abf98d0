#pragma once

#include <memory>

#include "xml/vorlan_file_info.hpp"
#include "xml/xml_serializable.hpp"

namespace VXml {

// What a file import gives: the rebuilt payload (never empty on success) and the file's own
// information block.
struct ImportedFile {
    std::shared_ptr<XmlSerializable> object;
    VorlanFileInfo file_info;
};

}  // namespace VXml
