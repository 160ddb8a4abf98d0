#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "xml/xml_serializable.hpp"

namespace VXml {

// The block "vorlan-fileinfo" that heads every standalone measurement file: what the file carries,
// its format version and who wrote it when.
class VorlanFileInfo : public XmlSerializable {
public:
    static constexpr std::string_view XML_ELEMENT_NAME = "vorlan-fileinfo";
    static constexpr std::uint64_t INVALID_FILE_VERSION = 0;

    VorlanFileInfo() = default;
    VorlanFileInfo(std::string type, std::uint64_t file_version, std::string creation_timestamp, std::string generator,
                   std::string generator_version, std::string comment);
    VorlanFileInfo(const VorlanFileInfo&) = default;
    VorlanFileInfo(VorlanFileInfo&&) = default;
    VorlanFileInfo& operator=(const VorlanFileInfo&) = default;
    VorlanFileInfo& operator=(VorlanFileInfo&&) = default;
    ~VorlanFileInfo() override = default;

    // "vorlan-fileinfo" with the children type, file-version, creation-timestamp, generator,
    // generator-version and comment, in this order.
    void acceptSerializer(XmlSerializer& serializer) const override;

    // Never fails: a missing or unreadable child gives an empty text or INVALID_FILE_VERSION, and the
    // version check refuses the file afterwards. A null element gives the default value.
    static VorlanFileInfo buildFromXmlElement(const tinyxml2::XMLElement* element);

    friend bool operator==(const VorlanFileInfo& a, const VorlanFileInfo& b) {
        return a.type == b.type && a.file_version == b.file_version && a.creation_timestamp == b.creation_timestamp &&
               a.generator == b.generator && a.generator_version == b.generator_version && a.comment == b.comment;
    }

    // The payload element's name, such as "vorlan-measurement" or "dataset".
    std::string type;
    std::uint64_t file_version = INVALID_FILE_VERSION;
    // Local time of writing, ISO 8601 extended, no zone.
    std::string creation_timestamp;
    std::string generator;
    std::string generator_version;
    std::string comment;
};

// The text of "file-version" as a version: a decimal number (fraction and exponent allowed, no
// blanks or sign in front, anything after it ignored) rounded half away from zero; 0 when there is
// no number, it is not above zero, or it does not fit 64 bits.
std::uint64_t parseFileVersionText(std::string_view text);

}  // namespace VXml
