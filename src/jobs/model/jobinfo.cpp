/*
 * Holds the name tables for job status and status detail, and the record that carries them. Both
 * directions of the conversion go through two templates that treat an enumerator's number as its
 * index in a table. The record's string getters build on the same lookups but throw where these
 * return nothing.
 */
#include "jobs/model/jobinfo.hpp"

#include <array>
#include <stdexcept>
#include <utility>

namespace {

// The order must match the enumerator values: index 3 is FINISHED in both. A new enumerator needs
// its text at the same position, or later names shift.
constexpr std::array<std::string_view, 6> STATUS_NAMES{"UNKNOWN",  "PENDING", "RUNNING",
                                                       "FINISHED", "FAILED",  "DELETED"};

constexpr std::array<std::string_view, 10> STATUS_DETAIL_NAMES{
    "NOT_FINISHED",    "RUN_TO_COMPLETION",         "NOT_CONNECTED",         "FAILED_TO_CREATE", "CANCELLED_BEFORE_RUN",
    "STOPPED_BY_USER", "FUNCTIONAL_LIMIT_OCCURRED", "SAFETY_LIMIT_OCCURRED", "CONNECTION_LOSS",  "RUNTIME_ERROR"};

// Widening to 64 bits before the comparison lets negative values be rejected instead of wrapping
// to a large index. With six names, 5 gives DELETED and 6 gives nothing.
template <class Enum, std::size_t N>
std::optional<std::string_view> nameOf(Enum value, const std::array<std::string_view, N>& names) {
    auto index = static_cast<std::int64_t>(value);
    if (index < 0 || index >= static_cast<std::int64_t>(N)) return std::nullopt;
    return names[static_cast<std::size_t>(index)];
}

// The position of the exact match is cast back to the enumeration, so "FAILED" at index 4 becomes
// FAILED, while "failed" or an empty text finds nothing.
template <class Enum, std::size_t N>
std::optional<Enum> valueOf(std::string_view name, const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == name) return static_cast<Enum>(i);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> jobStatusName(JobStatusEnum status) {
    return nameOf(status, STATUS_NAMES);
}

std::optional<std::string_view> jobStatusDetailName(JobStatusDetailEnum detail) {
    return nameOf(detail, STATUS_DETAIL_NAMES);
}

std::optional<JobStatusEnum> jobStatusFromName(std::string_view name) {
    return valueOf<JobStatusEnum>(name, STATUS_NAMES);
}

std::optional<JobStatusDetailEnum> jobStatusDetailFromName(std::string_view name) {
    return valueOf<JobStatusDetailEnum>(name, STATUS_DETAIL_NAMES);
}

const ErrorObject JobInfo::DEFAULT_ERROR{};

// The error, the parameter pointer and the stop conditions are moved out of the caller's objects;
// texts, metadata and options are copied.
JobInfo::JobInfo(std::string_view job_id, JobStatusEnum status, JobStatusDetailEnum status_detail,
                 std::string_view created, std::string_view started, std::string_view ended,
                 const std::map<std::string, std::string>& job_meta, ErrorObject&& error, std::string_view type,
                 std::shared_ptr<MeasurementParameters>&& parameters,
                 std::vector<std::shared_ptr<AbstractStopCondition>>&& stop_conditions, const JobOptions& options)
    : job_id(job_id),
      status(status),
      status_detail(status_detail),
      created(created),
      started(started),
      ended(ended),
      job_meta(job_meta),
      error(std::move(error)),
      type(type),
      parameters(std::move(parameters)),
      stop_conditions(std::move(stop_conditions)),
      options(options) {}

std::string JobInfo::getStatusString() const {
    auto name = jobStatusName(status);
    if (!name) throw std::logic_error("job status outside its enumeration");
    return std::string(*name);
}

std::string JobInfo::getStatusDetailString() const {
    auto name = jobStatusDetailName(status_detail);
    if (!name) throw std::logic_error("job status detail outside its enumeration");
    return std::string(*name);
}

// The new status is stored unchecked; a value outside the table only shows when getStatusString
// throws.
void JobInfo::setFailed(ErrorObject&& failure, JobStatusDetailEnum detail, JobStatusEnum newStatus) {
    status = newStatus;
    status_detail = detail;
    error = std::move(failure);
}
