/*
 * Builds the stored record of a finished job's result and hands it with the payload to the
 * scripted store, whose resource requests then serve both.
 */
#include "support/workstation/job_result_resource.hpp"

#include <utility>

namespace json = boost::json;

void putJobResult(ScriptedWorkstation& script, const json::object& job, const std::string& jobId,
                  JobResultResource result) {
    json::object header{{"job_info", ScriptedWorkstation::jobInfoJson(job, jobId, "FINISHED", "RUN_TO_COMPLETION")},
                        {"job_data_header", std::move(result.dataHeader)}};
    // Set before the header is moved into the record; without a row count the member is absent,
    // not null.
    if (result.numberOfRows) header["number_of_rows"] = *result.numberOfRows;
    // The record names no size, so the store takes it from the payload.
    script.putResource(json::object{{"resource_id", result.resourceId},
                                    {"type", "JOB_RESULT"},
                                    {"sub_type", result.subType},
                                    {"created_by", "JOB"},
                                    {"job_id", jobId},
                                    {"name", result.name},
                                    {"created", "2026-12-17T10:00:08"},
                                    {"updated", "2026-12-17T10:00:08"},
                                    {"header", std::move(header)}},
                       std::move(result.payload));
}
