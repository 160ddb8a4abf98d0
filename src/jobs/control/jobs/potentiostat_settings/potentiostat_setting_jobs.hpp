#pragma once

#include "jobs/model/job_names.hpp"
#include "jobs/model/measurement_job_template.hpp"
#include "jobs/parameters/control/potentiostat_setting_parameters.hpp"

using SetBiasJob = MeasurementJobTemplate<SetBiasParameters, JobNames::SET_BIAS_JOB_NAME>;
using SetCableOptionsJob = MeasurementJobTemplate<SetCableOptionsParameters, JobNames::SET_CABLE_OPTIONS_JOB_NAME>;
using SetActiveCurrentRangesJob =
    MeasurementJobTemplate<SetActiveCurrentRangesParameters, JobNames::SET_ACTIVE_CURRENT_RANGES_JOB_NAME>;
using SetVoltageRangeJob = MeasurementJobTemplate<SetVoltageRangeParameters, JobNames::SET_VOLTAGE_RANGE_JOB_NAME>;
using SetActiveGainsJob = MeasurementJobTemplate<SetActiveGainsParameters, JobNames::SET_ACTIVE_GAINS_JOB_NAME>;
