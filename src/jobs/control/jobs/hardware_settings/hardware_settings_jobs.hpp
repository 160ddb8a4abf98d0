/*
 * Declares the pair of jobs that write and read the hardware settings. Only the reading job
 * overrides extractJobResult, since it alone keeps a typed result.
 */
#pragma once

#include <boost/json/object.hpp>

#include "jobs/model/job_names.hpp"
#include "jobs/model/measurement_job_template.hpp"
#include "jobs/model/parameter_xml_form.hpp"
#include "jobs/model/single_value_measurement_job_template.hpp"
#include "jobs/parameters/control/hardware_settings_parameters.hpp"

// Parameterless is shared by many jobs, so the specialisation is keyed by the job name too and
// affects this query alone.
template <>
struct JobParameterXmlForm<AbstractMeasurementJob::Parameterless, JobNames::GET_HARDWARE_SETTINGS_JOB_NAME>
    : NoParameterXmlForm<AbstractMeasurementJob::Parameterless> {};

// Adds nothing to the template but its constructors.
class SetHardwareSettingsJob
    : public MeasurementJobTemplate<SetHardwareSettingsParameters, JobNames::SET_HARDWARE_SETTINGS_JOB_NAME> {
public:
    using MeasurementJobTemplate::MeasurementJobTemplate;
};

class GetHardwareSettingsJob
    : public SingleValueMeasurementJobTemplate<HardwareSettings, AbstractMeasurementJob::Parameterless,
                                               JobNames::GET_HARDWARE_SETTINGS_JOB_NAME> {
public:
    using SingleValueMeasurementJobTemplate::SingleValueMeasurementJobTemplate;

    // Lets a caller pass options alone, or nothing, without naming the empty parameter object.
    explicit GetHardwareSettingsJob(const JobOptions& options = {})
        : SingleValueMeasurementJobTemplate(AbstractMeasurementJob::Parameterless{}, options) {}

    // The whole result by its member list; throws boost::system::system_error when it does not
    // convert, keeping the earlier settings.
    void extractJobResult(const boost::json::object& message) override;
};
