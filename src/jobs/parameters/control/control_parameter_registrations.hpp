#pragma once
// The control jobs' rows of the job parameter registry, in registration order. As for the DC
// techniques, each row is the job-template instance that the job class derives from or is: the
// same name, builders and dynamic parameter type as the job class itself, without pulling the
// result readers into the registry.

#include "jobs/model/job_names.hpp"
#include "jobs/model/measurement_job_template.hpp"
#include "jobs/parameters/control/clock_firmware_parameters.hpp"
#include "jobs/parameters/control/device_utility_parameters.hpp"
#include "jobs/parameters/control/hardware_property_parameters.hpp"
#include "jobs/parameters/control/hardware_settings_parameters.hpp"
#include "jobs/parameters/control/potentiostat_setting_parameters.hpp"
#include "jobs/parameters/control/state_query_parameters.hpp"
#include "jobs/parameters/control/switching_parameters.hpp"

namespace ControlRegistrations {

using Beep = MeasurementJobTemplate<BeepParameters, JobNames::BEEP_JOB_NAME>;
using GetAdcState = MeasurementJobTemplate<GetAdcStateParameters, JobNames::GET_ADC_STATE_JOB_NAME>;
using GetPotentiostatState =
    MeasurementJobTemplate<GetPotentiostatStateParameters, JobNames::GET_POTENTIOSTAT_STATE_JOB_NAME>;
using MeasureIntegral = MeasurementJobTemplate<MeasureIntegralParameters, JobNames::MEASURE_INTEGRAL_JOB_NAME>;
using SetActiveCurrentRanges =
    MeasurementJobTemplate<SetActiveCurrentRangesParameters, JobNames::SET_ACTIVE_CURRENT_RANGES_JOB_NAME>;
using SetVoltageRange = MeasurementJobTemplate<SetVoltageRangeParameters, JobNames::SET_VOLTAGE_RANGE_JOB_NAME>;
using SetActiveGains = MeasurementJobTemplate<SetActiveGainsParameters, JobNames::SET_ACTIVE_GAINS_JOB_NAME>;
using SetBias = MeasurementJobTemplate<SetBiasParameters, JobNames::SET_BIAS_JOB_NAME>;
using SetCableOptions = MeasurementJobTemplate<SetCableOptionsParameters, JobNames::SET_CABLE_OPTIONS_JOB_NAME>;
using SetFirmwareUpdate = MeasurementJobTemplate<SetFirmwareUpdateParameters, JobNames::SET_FIRMWARE_UPDATE_JOB_NAME>;
using SetHardwareProperty =
    MeasurementJobTemplate<SetHardwarePropertyParameters, JobNames::SET_HARDWARE_PROPERTY_JOB_NAME>;
using SetHardwareSettings =
    MeasurementJobTemplate<SetHardwareSettingsParameters, JobNames::SET_HARDWARE_SETTINGS_JOB_NAME>;
using SetLedColor = MeasurementJobTemplate<SetLedColorParameters, JobNames::SET_LED_COLOR_JOB_NAME>;
using Sleep = MeasurementJobTemplate<SleepParameters, JobNames::SLEEP_JOB_NAME>;
using SwitchOff = MeasurementJobTemplate<SwitchOffParameters, JobNames::SWITCH_OFF_JOB_NAME>;
using SwitchOnQuick = MeasurementJobTemplate<SwitchOnQuickParameters, JobNames::SWITCH_ON_QUICK_JOB_NAME>;
using SwitchOn = MeasurementJobTemplate<SwitchOnParameters, JobNames::SWITCH_ON_JOB_NAME>;

}  // namespace ControlRegistrations
