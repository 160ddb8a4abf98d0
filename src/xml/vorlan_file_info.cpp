/*
 * Converts the file information block between a VorlanFileInfo object and its XML element. Writing
 * turns each field into a child element with text; reading looks the children up by name, so their
 * order matters only for output. The version is the one field that is converted, through
 * NumberText on the way out and parseFileVersionText on the way in.
 */
#include "xml/vorlan_file_info.hpp"

#include <charconv>
#include <cmath>
#include <utility>

#include "json_common/number_text.hpp"
#include "xml/xml_serializer.hpp"

namespace VXml {

namespace {

// Writer and reader share these names, so changing one changes the files written and stops the
// field being found in existing ones.
constexpr const char* TYPE = "type";
constexpr const char* FILE_VERSION = "file-version";
constexpr const char* CREATION_TIMESTAMP = "creation-timestamp";
constexpr const char* GENERATOR = "generator";
constexpr const char* GENERATOR_VERSION = "generator-version";
constexpr const char* COMMENT = "comment";

// The new child goes after the existing ones, so the order of the calls is the order in the file.
void appendTextChild(tinyxml2::XMLElement* parent, const char* name, const std::string& text) {
    parent->InsertNewChildElement(name)->SetText(text.c_str());
}

// First child of that name wherever it stands; no child or no text gives an empty text.
std::string childText(const tinyxml2::XMLElement* parent, const char* name) {
    const tinyxml2::XMLElement* child = parent->FirstChildElement(name);
    const char* text = child != nullptr ? child->GetText() : nullptr;
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

VorlanFileInfo::VorlanFileInfo(std::string type, std::uint64_t file_version, std::string creation_timestamp,
                               std::string generator, std::string generator_version, std::string comment)
    : type(std::move(type)),
      file_version(file_version),
      creation_timestamp(std::move(creation_timestamp)),
      generator(std::move(generator)),
      generator_version(std::move(generator_version)),
      comment(std::move(comment)) {}

// The element is made by the serializer's document and left unattached; the caller finds it in
// serializer.element and inserts it where it belongs.
void VorlanFileInfo::acceptSerializer(XmlSerializer& serializer) const {
    tinyxml2::XMLElement* element = serializer.document->NewElement(XML_ELEMENT_NAME.data());
    appendTextChild(element, TYPE, type);
    appendTextChild(element, FILE_VERSION, NumberText::fromUInt(file_version));
    appendTextChild(element, CREATION_TIMESTAMP, creation_timestamp);
    appendTextChild(element, GENERATOR, generator);
    appendTextChild(element, GENERATOR_VERSION, generator_version);
    appendTextChild(element, COMMENT, comment);
    serializer.element = element;
}

std::uint64_t parseFileVersionText(std::string_view text) {
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // Writing the test as !(value > 0.0) also refuses NaN, which from_chars accepts as text and
    // for which every ordering comparison is false.
    if (ptr == text.data() || ec != std::errc{} || !(value > 0.0)) {
        return VorlanFileInfo::INVALID_FILE_VERSION;
    }
    // 2.5 becomes 3, while 0.4 becomes 0 and so equals INVALID_FILE_VERSION.
    const double rounded = std::round(value);
    // 2^64 is exactly representable; anything at or above it (infinity included) has no version.
    if (rounded >= 18446744073709551616.0) {
        return VorlanFileInfo::INVALID_FILE_VERSION;
    }
    // The cast is defined only because the value is now known to be at least 0 and below 2^64.
    return static_cast<std::uint64_t>(rounded);
}

VorlanFileInfo VorlanFileInfo::buildFromXmlElement(const tinyxml2::XMLElement* element) {
    VorlanFileInfo info;
    if (element == nullptr) {
        return info;
    }
    info.type = childText(element, TYPE);
    info.file_version = parseFileVersionText(childText(element, FILE_VERSION));
    info.creation_timestamp = childText(element, CREATION_TIMESTAMP);
    info.generator = childText(element, GENERATOR);
    info.generator_version = childText(element, GENERATOR_VERSION);
    info.comment = childText(element, COMMENT);
    return info;
}

}  // namespace VXml
