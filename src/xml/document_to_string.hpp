#pragma once

#include <tinyxml2.h>

#include <expected>
#include <string>

#include "json_common/logging/error_object.hpp"

namespace VXml {

// The printed document: four blanks of indentation per level and one element per line, or, when
// compact, only the document's own characters. OUT_OF_MEMORY or UNEXPECTED_EXCEPTION when printing
// throws.
std::expected<std::string, ErrorObject> documentToString(const tinyxml2::XMLDocument& document, bool compact);

}  // namespace VXml
