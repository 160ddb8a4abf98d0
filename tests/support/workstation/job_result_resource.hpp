#pragma once
// The result a workstation keeps for a finished measurement: one resource holding the job's
// information and data header and the binary payload, which the client lists and downloads.

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "support/workstation/scripted_workstation.hpp"

struct JobResultResource {
    std::string resourceId{};
    // "DATASET_DC" or "DATASET_AC".
    std::string subType{};
    std::string name = "result";
    // The "job_data_header" of the resource's header.
    boost::json::object dataHeader{};
    // Impedance results tell their row count beside the header.
    std::optional<std::uint64_t> numberOfRows{};
    std::string payload{};
};

// Puts the result of `job` (its start request's "job" member), run as `jobId`, in the store.
void putJobResult(ScriptedWorkstation& script, const boost::json::object& job, const std::string& jobId,
                  JobResultResource result);
