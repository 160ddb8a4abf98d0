#pragma once

#include <cstddef>

#include "jobs/dataset/dataset_info.hpp"
#include "jobs/model/jobinfo.hpp"

// What a caller can ask of any dataset without knowing its kind.
class AbstractDataset {
public:
    virtual ~AbstractDataset() = default;

    virtual const JobInfo& getJobInfo() const = 0;
    virtual std::size_t getRowCount() const = 0;
    virtual DatasetInfo getInfo() const = 0;

protected:
    AbstractDataset() = default;
    AbstractDataset(const AbstractDataset&) = default;
    AbstractDataset(AbstractDataset&&) = default;
    AbstractDataset& operator=(const AbstractDataset&) = default;
    AbstractDataset& operator=(AbstractDataset&&) = default;
};
