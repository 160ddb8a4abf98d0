/*
 * Checks a file's format version against the supported range and words that range for messages,
 * both from the constants in XmlFormatVersion.
 */
#include "xml/xml_format_version.hpp"

#include "json_common/number_text.hpp"

namespace VXml {

std::string supportedVersionRangeText() {
    return NumberText::fromUInt(XmlFormatVersion::MINIMUM_SUPPORTED) + ".." +
           NumberText::fromUInt(XmlFormatVersion::CURRENT);
}

// Both bounds are included, so 1 and 4 pass and 5 fails. The lower bound also refuses 0, the value
// VorlanFileInfo gives an unreadable version.
std::expected<std::size_t, ErrorObject> checkFileFormatVersion(std::uint64_t version, std::string_view source) {
    if (version >= XmlFormatVersion::MINIMUM_SUPPORTED && version <= XmlFormatVersion::CURRENT) {
        return static_cast<std::size_t>(version);
    }
    return std::unexpected(ErrorObject(ErrorCodeEnum::FILE_VERSION_NOT_SUPPORTED,
                                       "file '{0}' has format version {1} which is not supported (supported: {2})",
                                       source, version, supportedVersionRangeText()));
}

}  // namespace VXml
