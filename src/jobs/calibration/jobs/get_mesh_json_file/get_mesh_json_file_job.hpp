#pragma once
// Service job: fetches the workstation's calibration mesh file, a JSON document sent base64-coded
// inside the result, and keeps its bytes unparsed.

#include <boost/json/object.hpp>
#include <cstddef>
#include <vector>

#include "jobs/model/job_names.hpp"
#include "jobs/model/single_value_measurement_job_template.hpp"

template <>
struct JobParameterXmlForm<AbstractMeasurementJob::Parameterless, JobNames::GET_MESH_JSON_FILE_JOB_NAME>
    : NoParameterXmlForm<AbstractMeasurementJob::Parameterless> {};

class GetMeshJsonFileJob
    : public SingleValueMeasurementJobTemplate<std::vector<std::byte>, AbstractMeasurementJob::Parameterless,
                                               JobNames::GET_MESH_JSON_FILE_JOB_NAME> {
public:
    using SingleValueMeasurementJobTemplate::SingleValueMeasurementJobTemplate;

    explicit GetMeshJsonFileJob(const JobOptions& options = {})
        : SingleValueMeasurementJobTemplate(AbstractMeasurementJob::Parameterless{}, options) {}

    // Reads "content" of "file" of the result. Without a "result" object nothing changes; a
    // missing "file" object or "content" string, or damaged content, throws std::runtime_error
    // "Failed to decode file content: ..." and keeps the earlier bytes.
    void extractJobResult(const boost::json::object& message) override;
};
