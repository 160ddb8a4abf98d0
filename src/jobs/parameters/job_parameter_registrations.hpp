#pragma once
// The job types whose parameters the factory rebuilds, in registration order. Each job family
// adds its classes here (and includes their headers) as it arrives; a job type without an entry
// keeps an empty parameter pointer in its job information.

#include "jobs/model/job_parameter_factory.hpp"
#include "jobs/parameters/ac/ac_parameter_registrations.hpp"
#include "jobs/parameters/control/control_parameter_registrations.hpp"
#include "jobs/parameters/dc/dc_parameter_registrations.hpp"

using RegisteredJobClasses = JobClassList<
    // Impedance techniques
    EisGenerateParameterRegistration, EisTableParameterRegistration, EisMultisineTableParameterRegistration,
    EisMultisineGenerateParameterRegistration, GeisVaGenerateParameterRegistration, GeisVaTableParameterRegistration,
    // DC techniques
    AcCvParameterRegistration, CvParameterRegistration, FastCyclingParameterRegistration, DpvParameterRegistration,
    NpvParameterRegistration, OcvParameterRegistration, TamoParameterRegistration, RampParameterRegistration,
    SteadyStairsParameterRegistration, SwvParameterRegistration, WaveParameterRegistration,
    WaveFileParameterRegistration,
    // Control jobs
    ControlRegistrations::Beep, ControlRegistrations::GetAdcState, ControlRegistrations::GetPotentiostatState,
    ControlRegistrations::MeasureIntegral, ControlRegistrations::SetActiveCurrentRanges,
    ControlRegistrations::SetVoltageRange, ControlRegistrations::SetActiveGains, ControlRegistrations::SetBias,
    ControlRegistrations::SetCableOptions, ControlRegistrations::SetFirmwareUpdate,
    ControlRegistrations::SetHardwareProperty, ControlRegistrations::SetHardwareSettings,
    ControlRegistrations::SetLedColor, ControlRegistrations::Sleep, ControlRegistrations::SwitchOff,
    ControlRegistrations::SwitchOnQuick, ControlRegistrations::SwitchOn>;
