#pragma once
// The "job-info" element that each section of a dataset carries in a measurement file, and the
// helpers for its composite children "last-error", "options" and "stop-conditions".

#include <tinyxml2.h>

#include <memory>
#include <vector>

#include "jobs/model/jobinfo.hpp"
#include "json_common/jobs/joboptions_json.hpp"
#include "json_common/logging/error_object.hpp"

class AbstractStopCondition;

namespace VXml {

// Appends "job-info" as the last child of parent.
void appendJobinfoElement(const JobInfo& info, tinyxml2::XMLElement* parent);

// Reads a "job-info" element (the element itself). Never fails: missing or unreadable parts give
// the defaults, and the record can always be written again.
JobInfo jobInfoFromElement(tinyxml2::XMLElement* jobInfo);

}  // namespace VXml

void appendErrorElement(const ErrorObject& error, tinyxml2::XMLElement* parent);
ErrorObject readErrorElement(tinyxml2::XMLElement* lastError);

// Appends nothing when no option is set.
void appendJobOptionsElement(const JobOptions& options, tinyxml2::XMLElement* parent);
JobOptions readJobOptionsElement(tinyxml2::XMLElement* options);

void appendStopConditionsElement(const std::vector<std::shared_ptr<AbstractStopCondition>>& conditions,
                                 tinyxml2::XMLElement* parent);
// Unknown types and incomplete "stop-condition" elements are dropped; the others keep their order.
std::vector<std::shared_ptr<AbstractStopCondition>> readStopConditionsElement(tinyxml2::XMLElement* stopConditions);
