#pragma once

#include "jobs/model/job_names.hpp"
#include "jobs/model/measurement_job_template.hpp"
#include "jobs/parameters/control/device_utility_parameters.hpp"

using SleepJob = MeasurementJobTemplate<SleepParameters, JobNames::SLEEP_JOB_NAME>;
using BeepJob = MeasurementJobTemplate<BeepParameters, JobNames::BEEP_JOB_NAME>;
using SetLedColorJob = MeasurementJobTemplate<SetLedColorParameters, JobNames::SET_LED_COLOR_JOB_NAME>;
// The workstation reboots a second after the job, which ends the connection.
using RebootJob = MeasurementJobTemplate<AbstractMeasurementJob::Parameterless, JobNames::REBOOT_JOB_NAME>;
// Afterwards the hardware settings have to be applied again.
using ReenumerateHardwareJob =
    MeasurementJobTemplate<AbstractMeasurementJob::Parameterless, JobNames::REENUMERATE_HARDWARE_JOB_NAME>;
using InitializeRtcJob =
    MeasurementJobTemplate<AbstractMeasurementJob::Parameterless, JobNames::INITIALIZE_RTC_JOB_NAME>;
