#pragma once

#include <tinyxml2.h>

#include <memory>
#include <optional>
#include <vector>

#include "hardware/hardware_info.hpp"
#include "jobs/dataset/dataset.hpp"
#include "xml/deserialization_context.hpp"
#include "xml/xml_serializable.hpp"
#include "xml/xml_serializer.hpp"

namespace VXml {

// The usual payload of a measurement file: the datasets of one or more jobs, DC and impedance
// mixed, and optionally the hardware description of the workstation that recorded them. The
// datasets are shared with whoever else holds them.
class Measurement : public XmlSerializable {
public:
    Measurement() = default;
    explicit Measurement(HardwareInfo hardwareInfo);
    // An empty pointer adds no dataset.
    explicit Measurement(std::shared_ptr<DataSet> dataset);
    Measurement(HardwareInfo hardwareInfo, std::shared_ptr<DataSet> dataset);
    ~Measurement() override = default;

    // Adds the dataset at the end. An empty pointer is refused (false, nothing added): every
    // dataset of the list must be able to write itself.
    bool appendDataset(std::shared_ptr<DataSet> dataset);
    const std::vector<std::shared_ptr<DataSet>>& getDatasets() const { return datasets_; }

    void setHardwareInfo(const HardwareInfo& hardwareInfo) { hardwareInfo_ = hardwareInfo; }
    const std::optional<HardwareInfo>& getHardwareInfo() const { return hardwareInfo_; }

    // "vorlan-measurement": "hardware-info" first when there is one, then one "dataset" per
    // dataset in list order.
    void acceptSerializer(XmlSerializer& serializer) const override;

    // Reads a "vorlan-measurement" element: the first "hardware-info" child wherever it stands,
    // then every "dataset" child in document order; other children are ignored. An empty pointer
    // when a part cannot be read, with the reason in the context.
    static std::shared_ptr<Measurement> buildFromXmlElement(tinyxml2::XMLElement* element,
                                                            DeserializationContext& context);

private:
    std::vector<std::shared_ptr<DataSet>> datasets_;
    std::optional<HardwareInfo> hardwareInfo_;
};

}  // namespace VXml
