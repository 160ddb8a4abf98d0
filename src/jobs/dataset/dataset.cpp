#include "jobs/dataset/dataset.hpp"

void DataSet::mergeIncludedDatasets(const DataSet& other) {
    // Judge both lists before touching either: other may be this very dataset.
    const bool selfWasEmpty = includedDatasets_.empty();
    const bool otherWasEmpty = other.includedDatasets_.empty();
    const std::size_t otherCount = other.includedDatasets_.size();

    if (selfWasEmpty) {
        includedDatasets_.push_back(getInfo());
    }
    if (otherWasEmpty) {
        includedDatasets_.push_back(other.getInfo());
    } else {
        // Index access: when other is this dataset, push_back may move the storage under an
        // iterator; the count taken above also keeps the loop from chasing its own appends.
        includedDatasets_.reserve(includedDatasets_.size() + otherCount);
        for (std::size_t i = 0; i < otherCount; ++i) {
            includedDatasets_.push_back(other.includedDatasets_[i]);
        }
    }
}
