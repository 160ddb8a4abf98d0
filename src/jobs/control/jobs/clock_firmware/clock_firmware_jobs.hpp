#pragma once

#include <boost/json/object.hpp>
#include <string>

#include "jobs/model/job_names.hpp"
#include "jobs/model/measurement_job_template.hpp"
#include "jobs/model/single_value_measurement_job_template.hpp"
#include "jobs/parameters/control/clock_firmware_parameters.hpp"

// A file records no parameters element for the clock query, unlike the other parameterless jobs.
template <>
struct JobParameterXmlForm<AbstractMeasurementJob::Parameterless, JobNames::GET_DATETIME_NAME>
    : NoParameterXmlForm<AbstractMeasurementJob::Parameterless> {};

class GetDateTimeJob : public SingleValueMeasurementJobTemplate<std::string, AbstractMeasurementJob::Parameterless,
                                                                JobNames::GET_DATETIME_NAME> {
public:
    using SingleValueMeasurementJobTemplate::SingleValueMeasurementJobTemplate;

    // "datetime" of the result, as the workstation wrote it; anything else keeps the earlier text.
    void extractJobResult(const boost::json::object& message) override;
};

using SetDateTimeJob = MeasurementJobTemplate<SetDateTimeParameters, JobNames::SET_DATETIME_NAME>;
using SetFirmwareUpdateJob =
    MeasurementJobTemplate<SetFirmwareUpdateParameters, JobNames::SET_FIRMWARE_UPDATE_JOB_NAME>;
