#pragma once

#include <boost/json/object.hpp>

#include "jobs/model/job_names.hpp"
#include "jobs/model/single_value_measurement_job_template.hpp"
#include "jobs/parameters/control/state_query_parameters.hpp"

// Both structured results are read whole by their member lists and throw
// boost::system::system_error for a result that does not convert: the run then has no result.
class GetAdcStateJob
    : public SingleValueMeasurementJobTemplate<AdcStateInfo, GetAdcStateParameters, JobNames::GET_ADC_STATE_JOB_NAME> {
public:
    using SingleValueMeasurementJobTemplate::SingleValueMeasurementJobTemplate;
    void extractJobResult(const boost::json::object& message) override;
};

class GetPotentiostatStateJob
    : public SingleValueMeasurementJobTemplate<PotentiostatState, GetPotentiostatStateParameters,
                                               JobNames::GET_POTENTIOSTAT_STATE_JOB_NAME> {
public:
    using SingleValueMeasurementJobTemplate::SingleValueMeasurementJobTemplate;
    void extractJobResult(const boost::json::object& message) override;
};

// The measured value is "value" of the result; anything but a number there leaves the run without
// a value and is no error.
class MeasureIntegralJob
    : public SingleValueMeasurementJobTemplate<double, MeasureIntegralParameters, JobNames::MEASURE_INTEGRAL_JOB_NAME> {
public:
    using SingleValueMeasurementJobTemplate::SingleValueMeasurementJobTemplate;
    void extractJobResult(const boost::json::object& message) override;
};
