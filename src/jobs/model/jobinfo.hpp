#pragma once
// What the workstation keeps about one job and reports under "job_info": identity, state, times,
// metadata, error, type, parameters, stop conditions and options. A plain value: copies share the
// parameter object and the stop conditions, everything else is copied.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/model/measurement_parameters.hpp"
#include "json_common/jobs/joboptions_json.hpp"
#include "json_common/logging/error_object.hpp"

class AbstractStopCondition;

// The job's state on the workstation; the texts are the enumerator names.
enum class JobStatusEnum : std::int32_t {
    UNKNOWN = 0,
    PENDING = 1,
    RUNNING = 2,
    FINISHED = 3,
    FAILED = 4,
    DELETED = 5,
};

// Why the job is in its state; the texts are the enumerator names.
enum class JobStatusDetailEnum : std::int32_t {
    NOT_FINISHED = 0,
    RUN_TO_COMPLETION = 1,
    NOT_CONNECTED = 2,
    FAILED_TO_CREATE = 3,
    CANCELLED_BEFORE_RUN = 4,
    STOPPED_BY_USER = 5,
    FUNCTIONAL_LIMIT_OCCURRED = 6,
    SAFETY_LIMIT_OCCURRED = 7,
    CONNECTION_LOSS = 8,
    RUNTIME_ERROR = 9,
};

// Name of a value, none for a value outside the table (only a cast can make one).
std::optional<std::string_view> jobStatusName(JobStatusEnum status);
std::optional<std::string_view> jobStatusDetailName(JobStatusDetailEnum detail);
// Value of a name compared exactly (case-sensitive), none for any other text.
std::optional<JobStatusEnum> jobStatusFromName(std::string_view name);
std::optional<JobStatusDetailEnum> jobStatusDetailFromName(std::string_view name);

struct JobInfo {
    JobInfo() = default;
    JobInfo(std::string_view job_id, JobStatusEnum status, JobStatusDetailEnum status_detail, std::string_view created,
            std::string_view started, std::string_view ended, const std::map<std::string, std::string>& job_meta,
            ErrorObject&& error, std::string_view type, std::shared_ptr<MeasurementParameters>&& parameters,
            std::vector<std::shared_ptr<AbstractStopCondition>>&& stop_conditions, const JobOptions& options);

    // Throws std::logic_error for a value outside the table.
    std::string getStatusString() const;
    std::string getStatusDetailString() const;

    const std::shared_ptr<MeasurementParameters>& getParameterObject() const { return parameters; }

    // Only status, detail and error change; the record keeps its id, times, type and the rest.
    void setFailed(ErrorObject&& failure, JobStatusDetailEnum detail, JobStatusEnum newStatus);

    // The error a record carries when the workstation reported none: NONE, "no error occoured".
    static const ErrorObject DEFAULT_ERROR;

    std::string job_id;
    JobStatusEnum status = JobStatusEnum::UNKNOWN;
    JobStatusDetailEnum status_detail = JobStatusDetailEnum::FAILED_TO_CREATE;
    // Time stamps are the workstation's texts, kept and written back unchanged.
    std::string created;
    std::string started;
    std::string ended;
    std::map<std::string, std::string> job_meta;
    ErrorObject error;
    std::string type;
    std::shared_ptr<MeasurementParameters> parameters;
    std::vector<std::shared_ptr<AbstractStopCondition>> stop_conditions;
    JobOptions options;
};
