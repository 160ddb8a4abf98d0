#pragma once
// Helpers shared by the control job tests: XML text of an element, parameter JSON of a type-erased
// parameter object, and end messages.

#include <tinyxml2.h>

#include <boost/json.hpp>
#include <memory>
#include <optional>
#include <string>

#include "jobs/model/measurement_parameters.hpp"
#include "jobs/model/parameter_object_json.hpp"

namespace control_test {

inline std::string xmlText(const tinyxml2::XMLElement* element) {
    if (element == nullptr) return "(none)";
    tinyxml2::XMLPrinter printer(nullptr, true);
    element->Accept(&printer);
    return printer.CStr();
}

// The parameter object of a rebuilt parameter structure of job class Job; empty for a null or
// foreign pointer.
template <class Job>
std::optional<boost::json::object> parameterJsonOf(const MeasurementParameters* parameters) {
    using S = typename Job::SerializableParameters;
    using P = typename Job::ParameterType;
    const auto* typed = dynamic_cast<const S*>(parameters);
    if (typed == nullptr) return std::nullopt;
    return JobParameterJson::toObject(static_cast<const P&>(*typed));
}

inline boost::json::object endMessage(const std::string& resultJson) {
    boost::json::object message{{"type", "JOB_DONE"}};
    if (!resultJson.empty()) message["result"] = boost::json::parse(resultJson);
    return message;
}

}  // namespace control_test
