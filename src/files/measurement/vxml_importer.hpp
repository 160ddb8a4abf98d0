#pragma once

#include <tinyxml2.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "files/measurement/imported_file.hpp"
#include "json_common/logging/error_object.hpp"
#include "xml/cdata_set_aside_document.hpp"
#include "xml/vorlan_file_info.hpp"
#include "xml/xml_deserializer.hpp"
#include "xml/xml_serializable.hpp"

namespace VXml {

// Reads what the exporter writes: standalone files (from memory or disk) and bare payload
// elements, finding each payload's reader by its element name. Every operation answers its result
// or an ErrorObject. The registry is fixed at construction and each call works on its own
// document, so one importer may serve several threads at once.
class VXmlImporter {
public:
    // How much of a file readFileInfo looks at for the information block.
    static constexpr std::size_t FILE_INFO_WINDOW = 65536;

    // Registers "vorlan-measurement" (a Measurement) and "dataset" (a DC or impedance dataset).
    VXmlImporter();
    VXmlImporter(const VXmlImporter&) = delete;
    VXmlImporter& operator=(const VXmlImporter&) = delete;
    VXmlImporter(VXmlImporter&&) = default;
    VXmlImporter& operator=(VXmlImporter&&) = default;
    ~VXmlImporter() = default;

    // A standalone file held in `text`; `source` names it in version errors.
    std::expected<ImportedFile, ErrorObject> importFrom(std::string_view text, std::string_view source) const;
    // importFrom with the source "<memory>".
    std::expected<ImportedFile, ErrorObject> importFromMemory(std::string_view text) const;
    std::expected<ImportedFile, ErrorObject> importFromFile(const std::filesystem::path& path) const;

    // A bare payload element, read as the current format version.
    std::expected<std::shared_ptr<XmlSerializable>, ErrorObject> deserialize(std::string_view text) const;

    // The information block alone; neither the payload's name nor the version is checked.
    std::expected<VorlanFileInfo, ErrorObject> readFileInfoFromMemory(std::string_view text) const;
    // The same from the file's first FILE_INFO_WINDOW bytes, parsing only the block itself.
    std::expected<VorlanFileInfo, ErrorObject> readFileInfo(const std::filesystem::path& path) const;

    // For typed imports whose object is not of the requested class.
    static ErrorObject makeTypeMismatchError();

private:
    const AbstractXmlDeserializer* find(std::string_view name) const;

    std::map<std::string, std::unique_ptr<AbstractXmlDeserializer>, std::less<>> registry_;
};

// Parses `text` into `document` (entities processed, whitespace kept, so texts come back exactly as
// written) and gives its root element, or RESOURCE_CONTENT_INVALID with "malformed XML: ..." (also
// for a name or text that is not well-formed UTF-8, or that refers to the zero character) or
// "document has no root element".
std::expected<tinyxml2::XMLElement*, ErrorObject> parseXmlDocument(CdataSetAsideDocument& document,
                                                                   std::string_view text);

// The "vorlan-fileinfo" child of the root, read; RESOURCE_CONTENT_INVALID when there is none.
std::expected<VorlanFileInfo, ErrorObject> readFileInfoElement(const tinyxml2::XMLElement* root);

}  // namespace VXml
