/*
 * Converts job records between the workstation's JSON and JobInfo. Reading is lenient about absent
 * fields and fields of the wrong type, which take defaults, but a present error, parameter set or
 * metadata entry that does not fit can end the whole read with an exception. Parameters and stop
 * conditions are rebuilt as typed objects by the two factories, keyed by type name.
 */
#include "jobs/model/jobinfo_json.hpp"

#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>
#include <string>
#include <utility>

#include "jobs/model/job_parameter_factory.hpp"
#include "jobs/model/stop_condition_factory.hpp"
#include "json_common/described_json.hpp"
#include "json_common/logging/error_object_json.hpp"

namespace {

// A missing key and a value that is not a string both read as empty text, which for the status
// fields then matches no name and leads to the default.
std::string textOf(const boost::json::object& object, const char* key) {
    const auto* v = object.if_contains(key);
    if (v == nullptr || !v->is_string()) return {};
    return std::string(v->get_string());
}

// Entries without a textual type and an object of parameters are skipped, as are those for which
// the factory returns an empty pointer. The result can therefore be shorter than the array, with
// the order kept.
std::vector<std::shared_ptr<AbstractStopCondition>> readStopConditions(const boost::json::object& object) {
    std::vector<std::shared_ptr<AbstractStopCondition>> conditions;
    const auto* v = object.if_contains("stop_conditions");
    if (v == nullptr || !v->is_array()) return conditions;
    const auto& factory = StopConditionFactory::getInstance();
    for (const auto& element : v->get_array()) {
        const auto* entry = element.if_object();
        if (entry == nullptr) continue;
        const auto* type = entry->if_contains("type");
        const auto* parameters = entry->if_contains("parameters");
        if (type == nullptr || !type->is_string() || parameters == nullptr || !parameters->is_object()) continue;
        if (auto condition = factory.buildFromJson(std::string(type->get_string()), *parameters)) {
            conditions.push_back(std::move(condition));
        }
    }
    return conditions;
}

// Stricter than the stop conditions: a single value that is not a string, such as a number, raises
// not_string instead of being skipped.
std::map<std::string, std::string> readMetadata(const boost::json::object& object) {
    std::map<std::string, std::string> metadata;
    const auto* v = object.if_contains("job_meta");
    if (v == nullptr || !v->is_object()) return metadata;
    for (const auto& member : v->get_object()) {
        if (!member.value().is_string()) DescribedJson::raise(boost::json::error::not_string);
        metadata.insert_or_assign(std::string(member.key()), std::string(member.value().get_string()));
    }
    return metadata;
}

}  // namespace

// Without a textual id nothing else is read and the caller gets a default record with an empty
// job_id.
JobInfo jobInfoFromJson(const boost::json::object& object) {
    const auto* jobId = object.if_contains("job_id");
    if (jobId == nullptr || !jobId->is_string()) return JobInfo{};

    std::string status = textOf(object, "status");
    std::string statusDetail = textOf(object, "status_detail");
    std::string created = textOf(object, "created");
    std::string type = textOf(object, "type");
    std::string started = textOf(object, "started");
    std::string ended = textOf(object, "ended");

    // Names outside the tables take the defaults of a new record, so a record read here can
    // always be written again.
    JobStatusEnum statusValue = jobStatusFromName(status).value_or(JobStatusEnum::UNKNOWN);
    JobStatusDetailEnum detailValue =
        jobStatusDetailFromName(statusDetail).value_or(JobStatusDetailEnum::FAILED_TO_CREATE);

    auto stopConditions = readStopConditions(object);

    ErrorObject error = JobInfo::DEFAULT_ERROR;
    if (const auto* e = object.if_contains("error"); e != nullptr && e->is_object()) {
        error = boost::json::value_to<ErrorObject>(*e);
    }

    // The pointer stays empty when the type is missing or unknown to the factory. For a known
    // type, parameters that do not fit throw out of this function.
    std::shared_ptr<MeasurementParameters> parameters;
    if (const auto* p = object.if_contains("parameters"); !type.empty() && p != nullptr && p->is_object()) {
        parameters = JobParameterFactory::getInstance().buildFromJson(type, *p);
    }

    auto metadata = readMetadata(object);

    JobOptions options;
    if (const auto* o = object.if_contains("options"); o != nullptr && o->is_object()) {
        options = jobOptionsFromJson(o->get_object());
    }

    return JobInfo(jobId->get_string(), statusValue, detailValue, created, started, ended, metadata, std::move(error),
                   type, std::move(parameters), std::move(stopConditions), options);
}

JobInfo jobInfoFromJson(const boost::json::value& value) {
    if (const auto* object = value.if_object()) return jobInfoFromJson(*object);
    return JobInfo{};
}

// Parameters and stop conditions are not written, so a record read back from this object has
// neither. A status or detail outside its table throws std::logic_error here.
boost::json::object jobInfoToJson(const JobInfo& info) {
    boost::json::object object;
    // Ten is the number of keys emplaced below, so the object does not grow on the way.
    object.reserve(10);
    object.emplace("job_id", info.job_id);
    object.emplace("status", info.getStatusString());
    object.emplace("status_detail", info.getStatusDetailString());
    object.emplace("type", info.type);
    object.emplace("created", info.created);
    object.emplace("started", info.started);
    object.emplace("ended", info.ended);
    object.emplace("error", boost::json::value_from(info.error));
    object.emplace("options", boost::json::value_from(info.options));
    boost::json::object metadata;
    metadata.reserve(info.job_meta.size());
    for (const auto& [key, value] : info.job_meta) metadata.emplace(key, value);
    object.emplace("job_meta", std::move(metadata));
    return object;
}
