/*
 * Reads the results of three query jobs: the two state structures go through the strict
 * whole-object conversion, while the integral is picked out as a single number.
 */
#include "jobs/control/jobs/state_queries/state_query_jobs.hpp"

#include "jobs/control/jobs/job_result.hpp"

void GetAdcStateJob::extractJobResult(const boost::json::object& message) {
    ControlJobResult::readWholeResult(message, result_);
}

void GetPotentiostatStateJob::extractJobResult(const boost::json::object& message) {
    ControlJobResult::readWholeResult(message, result_);
}

void MeasureIntegralJob::extractJobResult(const boost::json::object& message) {
    const boost::json::object* result = ControlJobResult::resultObject(message);
    if (result == nullptr) return;
    const boost::json::value* value = result->if_contains("value");
    if (value == nullptr || !value->is_number()) return;
    // Integers pass is_number() too and are widened, so 3 is stored as 3.0.
    result_ = value->to_number<double>();
}
