/*
 * Decides which error value the end of a job hands its caller. The message overload checks only
 * that the job information is readable, then leaves the verdict to the record overload.
 */
#include "jobs/model/job_end.hpp"

#include <string>
#include <string_view>

#include "json_common/logging/error_factory_json.hpp"

namespace json = boost::json;

namespace JobEnd {

ErrorObject outcome(const JobInfo& info) {
    // A reported error wins over any status, even FINISHED.
    if (!info.error.isNone()) return info.error;
    if (info.status == JobStatusEnum::FINISHED) return info.error;
    // A status value outside the name table has no name, so the text falls back to UNKNOWN.
    const std::optional<std::string_view> status = jobStatusName(info.status);
    return ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "job '{0}' ended with the status {1} and no error", info.job_id,
                       std::string(status ? *status : std::string_view("UNKNOWN")));
}

ErrorObject outcome(const json::object& message, const JobInfo& recorded) {
    const json::value* info = message.if_contains("job_info");
    if (info == nullptr || !info->is_object()) return ErrorFactory::jsonMalformed("job end without job information");
    // The reader takes a record without a textual id for no record at all.
    const json::value* id = info->get_object().if_contains("job_id");
    if (id == nullptr || !id->is_string()) return ErrorFactory::jsonMalformed("job end without a readable job id");
    return outcome(recorded);
}

}  // namespace JobEnd
