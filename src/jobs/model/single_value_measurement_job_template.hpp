#pragma once
// The layer for jobs that deliver one typed result in the message that completes them. Each
// concrete job class supplies the reader of its result.

#include <boost/json/object.hpp>
#include <map>
#include <optional>
#include <string>

#include "jobs/model/measurement_job_template.hpp"

template <class Result, class ParameterStruct, const char* JobName>
class SingleValueMeasurementJobTemplate : public MeasurementJobTemplate<ParameterStruct, JobName> {
public:
    SingleValueMeasurementJobTemplate(const ParameterStruct& parameters, const JobOptions& options)
        : MeasurementJobTemplate<ParameterStruct, JobName>(parameters, options) {}

    // The result of the last run, or the value a new job holds when that run brought none.
    Result getJobResult() const { return result_.value_or(Result{}); }
    // The last run's end carried a result that could be read.
    bool hasJobResult() const { return result_.has_value(); }

    // A run's result is its own: a run starts without one, so an end without a readable result
    // leaves none, not the one of the run before.
    void beginRun() override { result_.reset(); }

    // When the message's "result" is an object, read it into result_; otherwise keep what is there.
    void extractJobResult(const boost::json::object& message) override = 0;

protected:
    std::optional<Result> result_;
};
