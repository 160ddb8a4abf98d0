/*
 * Maps the job options to and from optional top-level keys; the value reader shares its parsing
 * with jobOptionsFromJson, which callers holding a whole request object can use directly.
 */
#include "json_common/jobs/joboptions_json.hpp"

#include "json_common/detail/lenient_read.hpp"

namespace json = boost::json;

JobOptions jobOptionsFromJson(const json::object& object) {
    JobOptions options;
    options.bypass_queue = LenientJson::isTrue(object, "bypass_queue");
    options.discard_result_data = LenientJson::isTrue(object, "discard_result_data");
    return options;
}

void tag_invoke(json::value_from_tag, json::value& out, const JobOptions& options) {
    json::object object;
    // With only bypass_queue set the result is {"bypass_queue": true}, which reads back to equal
    // options.
    if (options.bypass_queue) object.emplace("bypass_queue", true);
    if (options.discard_result_data) object.emplace("discard_result_data", true);
    out = std::move(object);
}

JobOptions tag_invoke(json::value_to_tag<JobOptions>, const json::value& in) {
    const auto* object = in.if_object();
    return object ? jobOptionsFromJson(*object) : JobOptions{};
}
