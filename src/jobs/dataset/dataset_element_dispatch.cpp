// Reading a "dataset" element back: its "type" attribute picks the reader of the kind.

#include <memory>
#include <string>
#include <string_view>

#include "jobs/dataset/ac/eisdataset.hpp"
#include "jobs/dataset/dataset.hpp"
#include "jobs/dataset/dc/dcdataset.hpp"
#include "xml/deserialization_context.hpp"

namespace {

using ElementReader = std::shared_ptr<DataSet> (*)(tinyxml2::XMLElement*, VXml::DeserializationContext&);

// Gives the readers of both kinds one function pointer type for the table. Kind must declare its
// own buildFromXmlElement: with only the inherited one, the call would come back to the dispatch
// and never end.
template <class Kind>
std::shared_ptr<DataSet> readAs(tinyxml2::XMLElement* element, VXml::DeserializationContext& context) {
    return Kind::buildFromXmlElement(element, context);
}

struct KnownType {
    std::string_view type;
    ElementReader read;
};

// One row per kind of dataset, matched exactly (case-sensitive, no trimming).
constexpr KnownType KNOWN_TYPES[] = {
    {"AC", &readAs<EisDataset>},
    {"DC", &readAs<DcDataset>},
};

}  // namespace

std::shared_ptr<DataSet> DataSet::buildFromXmlElement(tinyxml2::XMLElement* element,
                                                      VXml::DeserializationContext& context) {
    // A null element takes the same path as one without the attribute.
    const char* type = element != nullptr ? element->Attribute("type") : nullptr;
    if (type == nullptr) {
        VXml::setContextErrorIfNone(context, "<dataset> is missing its required 'type' attribute");
        return nullptr;
    }
    for (const KnownType& known : KNOWN_TYPES) {
        // Comparing a string_view with a C string compares the characters, not the addresses. "ac"
        // matches no row and ends in the error below.
        if (known.type == type) {
            return known.read(element, context);
        }
    }
    VXml::setContextErrorIfNone(context, "<dataset type=\"" + std::string(type) +
                                             "\"> is not a known dataset type (expected \"AC\" or \"DC\")");
    return nullptr;
}
