#pragma once
// The set-hardware-settings job's parameters as the job model registers them: the sampling
// configuration, which a measurement file does not carry as parameters.

#include "hardware/hardware_settings_types.hpp"
#include "jobs/model/parameter_xml_form.hpp"

template <>
struct ParameterXmlForm<SetHardwareSettingsParameters> : NoParameterXmlForm<SetHardwareSettingsParameters> {};
