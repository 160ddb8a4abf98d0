/*
 * Keeps a job's last known record up to date from incoming messages and turns its metadata and
 * stop conditions into JSON. Status and error queries answer from that stored record, so they
 * reflect the latest result or failure that was set.
 */
#include "jobs/model/measurementjob.hpp"

#include <utility>

#include "jobs/model/jobinfo_json.hpp"
#include "json_common/logging/error_formatters.hpp"

MeasurementJob::MeasurementJob(const std::map<std::string, std::string>& metadata, const JobOptions& options)
    : metadata_(metadata), options_(options) {}

MeasurementJob::MeasurementJob(const JobOptions& options) : options_(options) {}

void MeasurementJob::processJobResult(const boost::json::object& message) {
    if (const auto* info = message.if_contains("job_info"); info != nullptr && info->is_object()) {
        // Read completely before replacing anything, so a refused record leaves the old one.
        lastJobInfo_ = jobInfoFromJson(info->get_object());
    }
    // Runs even when the message has no "job_info", and after the record was replaced, so an
    // override already sees the new one. If the override throws, the new record stays.
    extractJobResult(message);
}

std::string MeasurementJob::getLastJobErrorMessage() const {
    return ErrorFormatters::formattedOrTemplate(lastJobInfo_.error);
}

const boost::json::object MeasurementJob::getMetaDataObject() const {
    boost::json::object object;
    object.reserve(metadata_.size());
    for (const auto& [key, value] : metadata_) object.emplace(key, value);
    return object;
}

boost::json::array MeasurementJob::getStopConditionsArray() const {
    boost::json::array array;
    array.reserve(stopConditions_.size());
    for (const auto& condition : stopConditions_) {
        // Null entries are skipped, so the array can be shorter than the list.
        if (!condition) continue;
        boost::json::object entry;
        entry.emplace("type", condition->getName());
        entry.emplace("parameters", condition->getParameterObject());
        array.emplace_back(std::move(entry));
    }
    return array;
}

void MeasurementJob::setFailed(ErrorObject&& error, JobStatusDetailEnum detail) {
    lastJobInfo_.setFailed(std::move(error), detail, JobStatusEnum::FAILED);
}

void MeasurementJob::extractJobResult(const boost::json::object&) {}
