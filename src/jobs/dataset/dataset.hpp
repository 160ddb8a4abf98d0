#pragma once

#include <tinyxml2.h>

#include <memory>
#include <utility>
#include <vector>

#include "jobs/dataset/abstract_dataset.hpp"
#include "jobs/dataset/dataset_info.hpp"
#include "jobs/model/jobinfo.hpp"
#include "xml/deserialization_context.hpp"
#include "xml/xml_serializable.hpp"

// The common base of the concrete datasets (DcDataset, EisDataset): the information of the job
// that produced the data and, for a dataset combined from others, the summaries of its parts.
// Every dataset writes itself as one "dataset" element of a measurement file.
//
// Datasets are self-contained values: no lock, no reference to a session, a job or a file.
class DataSet : public AbstractDataset, public VXml::XmlSerializable {
public:
    explicit DataSet(JobInfo&& jobInfo) : jobInfo_(std::move(jobInfo)) {}
    DataSet(const DataSet&) = default;
    DataSet(DataSet&&) = default;
    ~DataSet() override = default;

    const JobInfo& getJobInfo() const override { return jobInfo_; }

    // The parts this dataset was combined from, in the order they were combined; empty for a
    // dataset that was never combined.
    const std::vector<DatasetInfo>& getIncludedDatasets() const { return includedDatasets_; }

    // The first step of every append: records this dataset's own summary when it has no parts yet,
    // then the other's parts (or its summary when it has none). Both lists are judged as they were
    // before the call, so merging a dataset with itself works.
    void mergeIncludedDatasets(const DataSet& other);

    // Reads a "dataset" element by its "type" attribute ("DC" or "AC") into the dataset of that
    // kind. An empty pointer means the element cannot be read; context.error then holds why.
    static std::shared_ptr<DataSet> buildFromXmlElement(tinyxml2::XMLElement* element,
                                                        VXml::DeserializationContext& context);

protected:
    DataSet& operator=(const DataSet&) = default;
    DataSet& operator=(DataSet&&) = default;

    // For the appends and the element readers of the concrete datasets, the only other places
    // that set these.
    void setJobInfo(JobInfo jobInfo) { jobInfo_ = std::move(jobInfo); }
    void setIncludedDatasets(std::vector<DatasetInfo> includedDatasets) {
        includedDatasets_ = std::move(includedDatasets);
    }

private:
    JobInfo jobInfo_;
    std::vector<DatasetInfo> includedDatasets_;
};
