#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "json_common/logging/error_object.hpp"
#include "xml/export_options.hpp"
#include "xml/xml_format_version.hpp"
#include "xml/xml_serializable.hpp"

namespace VXml {

// Turns any serializable into XML text: the bare payload element, or a standalone measurement file
// (declaration, a root named like the payload, "vorlan-fileinfo", then the payload itself). It always
// writes the current file format version. Its options belong to the instance; the export operations
// only read them, so one exporter may serve several threads while nobody replaces the options.
//
// A serializable without an XML form (it produces no element) cannot be exported: every operation
// then answers RESOURCE_CONTENT_INVALID and writes nothing.
class VXmlExporter {
public:
    VXmlExporter() = default;
    explicit VXmlExporter(ExportOptions options);
    VXmlExporter(std::string generator, std::string generator_version, bool compact_xml);

    const ExportOptions& getOptions() const noexcept { return options_; }
    void setOptions(ExportOptions options) { options_ = std::move(options); }
    const std::string& getGenerator() const noexcept { return options_.generator; }
    void setGenerator(std::string generator) { options_.generator = std::move(generator); }
    const std::string& getGeneratorVersion() const noexcept { return options_.generator_version; }
    void setGeneratorVersion(std::string version) { options_.generator_version = std::move(version); }
    bool getCompactXml() const noexcept { return options_.compact_xml; }
    void setCompactXml(bool compact) noexcept { options_.compact_xml = compact; }

    // The only version this exporter writes.
    static constexpr std::uint64_t getFileFormatVersion() noexcept { return XmlFormatVersion::CURRENT; }

    // The bare payload: the serializable's element alone, no declaration, no file information.
    std::expected<std::string, ErrorObject> serialize(const XmlSerializable& serializable) const;
    std::expected<std::string, ErrorObject> serialize(const std::shared_ptr<XmlSerializable>& serializable) const;

    // The whole standalone file as text.
    std::expected<std::string, ErrorObject> serializeAsFileStandalone(const XmlSerializable& serializable,
                                                                      std::string_view comment = {}) const;
    std::expected<std::string, ErrorObject> serializeAsFileStandalone(
        const std::shared_ptr<XmlSerializable>& serializable, std::string_view comment = {}) const;

    // Writes the standalone file, creating missing parent directories, through FileReplacement: a
    // failed or killed save leaves an earlier file as it was and no partial file behind, success
    // is reported only once the file and its folder are on disk, and a name that an ordinary open
    // for writing would refuse (a read-only file, a FIFO without a reader, a directory) gives
    // FILE_COULD_NOT_BE_OPENED with nothing written. A name with a zero character is refused
    // (FileName) before anything is written.
    ErrorObject saveAsFileStandalone(const XmlSerializable& serializable, const std::filesystem::path& path,
                                     std::string_view comment = {}) const;
    ErrorObject saveAsFileStandalone(const std::shared_ptr<XmlSerializable>& serializable,
                                     const std::filesystem::path& path, std::string_view comment = {}) const;

    // Makes a standalone document of one that holds the unattached payload element (made by this
    // document): declaration first, then a root named like the payload holding the file information
    // and the payload. RESOURCE_CONTENT_INVALID, with the document unchanged, for a null payload or
    // one made by another document.
    ErrorObject wrapXmlForStandalone(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* payload,
                                     std::string_view comment) const;

    // The creation time stamp: local time, ISO 8601 extended, microseconds only when not zero.
    static std::string getCurrentTimeString();

private:
    ExportOptions options_;
};

}  // namespace VXml
