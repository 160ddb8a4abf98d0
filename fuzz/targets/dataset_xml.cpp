// A "dataset" element of a measurement file, read from memory as the importer reads it: the first
// byte picks the file format version that governs the layout (0 to 5, one beyond each end of the
// supported range), the rest is the XML text. A "vorlan-fileinfo" element anywhere in the document
// is read too. A dataset that reads is written back as a file, as saving it again would. Readers
// answer an empty pointer with the reason in the context; nothing may escape.
#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "jobs/dataset/dataset.hpp"
#include "support/fuzz_input.hpp"
#include "xml/deserialization_context.hpp"
#include "xml/vorlan_file_info.hpp"
#include "xml/vxml_exporter.hpp"

namespace {

// The first element of that name in document order.
tinyxml2::XMLElement* findElement(tinyxml2::XMLElement* element, std::string_view name) {
    for (; element != nullptr; element = element->NextSiblingElement()) {
        if (name == element->Name()) return element;
        if (tinyxml2::XMLElement* inner = findElement(element->FirstChildElement(), name)) return inner;
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    VXml::DeserializationContext context;
    context.file_format_version = in.byte() % 6;
    const std::string_view text = in.rest();
    tinyxml2::XMLDocument document;
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) return 0;

    if (const tinyxml2::XMLElement* info = findElement(document.RootElement(), "vorlan-fileinfo"))
        context.file_info = VXml::VorlanFileInfo::buildFromXmlElement(info);
    tinyxml2::XMLElement* element = findElement(document.RootElement(), "dataset");
    const std::shared_ptr<DataSet> dataset = DataSet::buildFromXmlElement(element, context);
    if (dataset != nullptr) (void)VXml::VXmlExporter{}.serializeAsFileStandalone(*dataset);
    return 0;
}
