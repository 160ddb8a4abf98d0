#pragma once
// The layer for jobs that deliver one typed result in the message that completes them. Each
// concrete job class supplies the reader of its result.

#include <boost/json/object.hpp>
#include <map>
#include <string>

#include "jobs/model/measurement_job_template.hpp"

template <class Result, class ParameterStruct, const char* JobName>
class SingleValueMeasurementJobTemplate : public MeasurementJobTemplate<ParameterStruct, JobName> {
public:
    SingleValueMeasurementJobTemplate(const ParameterStruct& parameters, const JobOptions& options)
        : MeasurementJobTemplate<ParameterStruct, JobName>(parameters, options) {}

    Result getJobResult() const { return result_; }

    // When the message's "result" is an object, read it into result_; otherwise keep the old one.
    void extractJobResult(const boost::json::object& message) override = 0;

protected:
    Result result_{};
};
