#pragma once

#include <cstdint>
#include <string>

#include "jobs/model/jobinfo.hpp"

// Tells DC datasets from impedance datasets. The underlying type is bool so that the kind can be
// stored and compared as a flag (DC is false, AC is true).
enum class DatasetType : bool {
    DC = false,
    AC = true,
};

// The summary of one dataset: what getInfo reports and what a combined dataset keeps for each of
// the parts it was combined from.
struct DatasetInfo {
    DatasetType type = DatasetType::DC;
    // The long and the short measurement type text of the dataset's header.
    std::string job_type;
    std::string job_type_short;
    std::uint64_t num_rows = 0;
    // First value of the time track; quiet NaN for a dataset without rows.
    double first_time_value = 0.0;
    JobInfo jobInfo;
};
