#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "json_common/logging/error_object.hpp"

namespace VXml {

// The range of file format versions. Only CURRENT is ever written; readers whose layout changed
// between versions choose it by the version of the file they read.
struct XmlFormatVersion {
    static constexpr std::uint64_t CURRENT = 4;
    static constexpr std::uint64_t MINIMUM_SUPPORTED = 1;
};

// "1..4": the readable versions, as shown in messages and to scripts.
std::string supportedVersionRangeText();

// The version itself when it can be read, else FILE_VERSION_NOT_SUPPORTED naming the source
// (a file name, "<memory>", or empty when the caller only asks whether a version is readable).
std::expected<std::size_t, ErrorObject> checkFileFormatVersion(std::uint64_t version, std::string_view source);

}  // namespace VXml
