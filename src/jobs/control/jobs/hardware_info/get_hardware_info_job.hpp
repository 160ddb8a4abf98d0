#pragma once
// Asks the workstation for its device tree: identity, signal paths, potentiostats with their
// ranges, plug-in cards.

#include <boost/json/object.hpp>

#include "hardware/hardware_info.hpp"
#include "jobs/model/job_names.hpp"
#include "jobs/model/parameter_xml_form.hpp"
#include "jobs/model/single_value_measurement_job_template.hpp"

template <>
struct JobParameterXmlForm<AbstractMeasurementJob::Parameterless, JobNames::GET_HARDWARE_INFO_JOB_NAME>
    : NoParameterXmlForm<AbstractMeasurementJob::Parameterless> {};

class GetHardwareInfoJob : public SingleValueMeasurementJobTemplate<HardwareInfo, AbstractMeasurementJob::Parameterless,
                                                                    JobNames::GET_HARDWARE_INFO_JOB_NAME> {
public:
    using SingleValueMeasurementJobTemplate::SingleValueMeasurementJobTemplate;

    explicit GetHardwareInfoJob(const JobOptions& options = {})
        : SingleValueMeasurementJobTemplate(AbstractMeasurementJob::Parameterless{}, options) {}

    // Reads the whole device tree into a fresh value and replaces the stored one only when all of
    // it read: a failed reading throws boost::system::system_error and keeps the last good tree.
    void extractJobResult(const boost::json::object& message) override;
};
