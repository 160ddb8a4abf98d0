// A measurement file from memory through the importer's every entry point: the first byte picks
// the entry (a standalone file, a bare payload element, the information block alone), the rest is
// the XML text. What imports is exported again, as saving it would. Every entry answers a result
// or an ErrorObject; nothing may escape.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/fuzz_input.hpp"
#include "xml/measurement/vxml_importer.hpp"
#include "xml/vxml_exporter.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t entry = in.byte();
    const std::string_view text = in.rest();
    static const VXml::VXmlImporter importer;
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
