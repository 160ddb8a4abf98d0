#pragma once

#include <boost/json/object.hpp>

#include "jobs/model/job_names.hpp"
#include "jobs/model/measurement_job_template.hpp"
#include "jobs/model/single_value_measurement_job_template.hpp"
#include "jobs/parameters/control/hardware_property_parameters.hpp"

using SetHardwarePropertyJob =
    MeasurementJobTemplate<SetHardwarePropertyParameters, JobNames::SET_HARDWARE_PROPERTY_JOB_NAME>;

class GetHardwarePropertyJob
    : public SingleValueMeasurementJobTemplate<HardwarePropertyValue, GetHardwarePropertyParameters,
                                               JobNames::GET_HARDWARE_PROPERTY_JOB_NAME> {
public:
    using SingleValueMeasurementJobTemplate::SingleValueMeasurementJobTemplate;

    // "value" of the result by its JSON kind; a missing, null, array or object value keeps the
    // earlier one. Never throws.
    void extractJobResult(const boost::json::object& message) override;
};
