/*
 * Writes a measurement as a "vorlan-measurement" element and reads one back. Writing creates its
 * nodes in the serializer's document and hands the finished element over in serializer.element.
 * Reading fills a fresh object and gives it out only once its parts have been read, so a caller
 * gets a whole measurement or an empty pointer. appendDataset and the reader both keep empty
 * pointers out of the list, which is why the writer dereferences its entries unchecked.
 */
#include "files/measurement/measurement.hpp"

#include <string>
#include <utility>

#include "json_common/number_text.hpp"
#include "xml/hardware_info_xml.hpp"

namespace VXml {

Measurement::Measurement(HardwareInfo hardwareInfo) : hardwareInfo_(std::move(hardwareInfo)) {}

Measurement::Measurement(std::shared_ptr<DataSet> dataset) {
    appendDataset(std::move(dataset));
}

Measurement::Measurement(HardwareInfo hardwareInfo, std::shared_ptr<DataSet> dataset)
    : hardwareInfo_(std::move(hardwareInfo)) {
    appendDataset(std::move(dataset));
}

bool Measurement::appendDataset(std::shared_ptr<DataSet> dataset) {
    if (!dataset) return false;
    datasets_.push_back(std::move(dataset));
    return true;
}

void Measurement::acceptSerializer(XmlSerializer& serializer) const {
    tinyxml2::XMLElement* element = serializer.document->NewElement("vorlan-measurement");
    if (hardwareInfo_) element->InsertEndChild(hardwareInfoToXmlNode(*hardwareInfo_, *serializer.document));
    for (const auto& dataset : datasets_) {
        // A separate serializer on the same document: tinyxml2 refuses to insert a node made by
        // another document. Its element starts as null, so a dataset that sets none is left out.
        XmlSerializer part{serializer.document, nullptr};
        static_cast<const XmlSerializable&>(*dataset).acceptSerializer(part);
        if (part.element != nullptr) element->InsertEndChild(part.element);
    }
    serializer.element = element;
}

std::shared_ptr<Measurement> Measurement::buildFromXmlElement(tinyxml2::XMLElement* element,
                                                              DeserializationContext& context) {
    if (element == nullptr) {
        setContextErrorIfNone(context, "<vorlan-measurement> element is missing");
        return nullptr;
    }
    auto measurement = std::make_shared<Measurement>();
    if (tinyxml2::XMLElement* hardware = element->FirstChildElement("hardware-info")) {
        HardwareInfo info;
        if (!hardwareInfoFromXmlNode(info, hardware)) {
            setContextErrorIfNone(context, "<hardware-info> is present but could not be parsed");
            return nullptr;
        }
        measurement->hardwareInfo_ = std::move(info);
    }
    // Counts the "dataset" elements alone, from zero: a failure in the second one is reported as
    // #1, even with "hardware-info" before it.
    std::uint64_t index = 0;
    for (tinyxml2::XMLElement* child = element->FirstChildElement("dataset"); child != nullptr;
         child = child->NextSiblingElement("dataset"), ++index) {
        auto dataset = DataSet::buildFromXmlElement(child, context);
        if (!dataset) {
            setContextErrorIfNone(context, "<dataset> #" + NumberText::fromUInt(index) + " could not be parsed");
            return nullptr;
        }
        measurement->datasets_.push_back(std::move(dataset));
    }
    return measurement;
}

}  // namespace VXml
