#pragma once

#include <string>

namespace VXml {

// How an exporter writes: who it names as the producer in the file information, and whether the
// text is indented.
struct ExportOptions {
    std::string generator = "lib_vorlan_link";
    std::string generator_version = "0.1";
    // true: no indentation and no line breaks are added.
    bool compact_xml = false;

    friend bool operator==(const ExportOptions&, const ExportOptions&) = default;
};

}  // namespace VXml
