/*
 * Turns a live object into an independent one by finding its concrete type with dynamic_cast and
 * copy-constructing that type. Measurements pass each dataset through the same helper as a lone
 * dataset, so both accept the same kinds. An unrecognised kind yields null.
 */
#include "xml/xml_snapshot.hpp"

#include "files/measurement/measurement.hpp"
#include "jobs/dataset/ac/eisdataset.hpp"
#include "jobs/dataset/dataset.hpp"
#include "jobs/dataset/dc/dcdataset.hpp"
#include "xml/vorlan_file_info.hpp"

namespace vorlan_python {

namespace {

std::shared_ptr<DataSet> copiedDataset(const DataSet& dataset) {
    // The concrete type is named because copying through the DataSet reference would lose the
    // derived part.
    if (const auto* eis = dynamic_cast<const EisDataset*>(&dataset)) return std::make_shared<EisDataset>(*eis);
    if (const auto* dc = dynamic_cast<const DcDataset*>(&dataset)) return std::make_shared<DcDataset>(*dc);
    return nullptr;
}

// The measurement shares its datasets with the script; the copy has copies of them.
std::shared_ptr<VXml::Measurement> copiedMeasurement(const VXml::Measurement& measurement) {
    auto copy = std::make_shared<VXml::Measurement>();
    // Dereferenced only when present; otherwise the copy keeps what its constructor gave it.
    if (measurement.getHardwareInfo()) copy->setHardwareInfo(*measurement.getHardwareInfo());
    for (const std::shared_ptr<DataSet>& dataset : measurement.getDatasets()) {
        std::shared_ptr<DataSet> copied = dataset ? copiedDataset(*dataset) : nullptr;
        // One null or unsupported entry gives up the whole measurement: if the second of three
        // fails, the caller gets null, not a copy holding only the first.
        if (!copied) return nullptr;
        copy->appendDataset(std::move(copied));
    }
    return copy;
}

}  // namespace

std::shared_ptr<const VXml::XmlSerializable> detachedCopy(const VXml::XmlSerializable& serializable) {
    if (const auto* dataset = dynamic_cast<const DataSet*>(&serializable)) return copiedDataset(*dataset);
    if (const auto* measurement = dynamic_cast<const VXml::Measurement*>(&serializable)) {
        return copiedMeasurement(*measurement);
    }
    if (const auto* info = dynamic_cast<const VXml::VorlanFileInfo*>(&serializable)) {
        return std::make_shared<VXml::VorlanFileInfo>(*info);
    }
    return nullptr;
}

}  // namespace vorlan_python
