// A measurement file from memory through the importer's every entry point: the first byte picks
// the entry (a standalone file, a bare payload element, the information block alone), the rest is
// the XML text. What imports is exported again, as saving it would. Every entry answers a result
// or an ErrorObject; nothing may escape. Every text is also parsed with its CDATA sections set
// aside and the XML library's plain way: the two documents (or errors) must be the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <tinyxml2.h>

#include "files/measurement/vxml_importer.hpp"
#include "support/fuzz_input.hpp"
#include "xml/cdata_set_aside_document.hpp"
#include "xml/vxml_exporter.hpp"

namespace {

std::string printed(const tinyxml2::XMLDocument& document) {
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return printer.CStr();
}

void compareWithPlainParse(std::string_view text) {
    tinyxml2::XMLDocument plain(true, tinyxml2::PRESERVE_WHITESPACE);
    const tinyxml2::XMLError expected = plain.Parse(text.data(), text.size());
    VXml::CdataSetAsideDocument fast;
    if (fast.parse(text) != expected) __builtin_trap();
    if (expected != tinyxml2::XML_SUCCESS) {
        if (std::strcmp(fast.document().ErrorStr(), plain.ErrorStr()) != 0) __builtin_trap();
    } else if (printed(fast.document()) != printed(plain)) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t entry = in.byte();
    const std::string_view text = in.rest();
    static const VXml::VXmlImporter importer;
    compareWithPlainParse(text);
    switch (entry % 3) {
        case 0:
            if (auto imported = importer.importFromMemory(text); imported && imported->object != nullptr)
                (void)VXml::VXmlExporter{}.serializeAsFileStandalone(*imported->object);
            break;
        case 1:
            if (auto payload = importer.deserialize(text); payload && *payload != nullptr)
                (void)VXml::VXmlExporter{}.serialize(**payload);
            break;
        case 2:
            (void)importer.readFileInfoFromMemory(text);
            break;
    }
    return 0;
}
