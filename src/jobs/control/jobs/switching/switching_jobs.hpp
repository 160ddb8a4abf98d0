#pragma once

#include <boost/json/object.hpp>

#include "jobs/model/job_names.hpp"
#include "jobs/model/measurement_job_template.hpp"
#include "jobs/model/single_value_measurement_job_template.hpp"
#include "jobs/parameters/control/switching_parameters.hpp"

using SwitchOffJob = MeasurementJobTemplate<SwitchOffParameters, JobNames::SWITCH_OFF_JOB_NAME>;
using SwitchAllOffJob =
    MeasurementJobTemplate<AbstractMeasurementJob::Parameterless, JobNames::SWITCH_ALL_OFF_JOB_NAME>;
using SwitchOnQuickJob = MeasurementJobTemplate<SwitchOnQuickParameters, JobNames::SWITCH_ON_QUICK_JOB_NAME>;

class SwitchOnJob
    : public SingleValueMeasurementJobTemplate<SwitchOnInfo, SwitchOnParameters, JobNames::SWITCH_ON_JOB_NAME> {
public:
    using SingleValueMeasurementJobTemplate::SingleValueMeasurementJobTemplate;

    // The whole "result" object by its member list; throws boost::system::system_error when a
    // member is missing or no number, keeping the earlier result.
    void extractJobResult(const boost::json::object& message) override;
};
