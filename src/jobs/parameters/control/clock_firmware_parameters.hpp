#pragma once
// Parameters of the clock and firmware jobs. Date-time texts and resource ids are the
// workstation's forms and pass through unparsed.

#include <boost/describe.hpp>
#include <string>

#include "jobs/parameters/control/control_parameter_xml.hpp"

// Documented as "YYYY-MM-DDTHH:MM:SS".
struct SetDateTimeParameters {
    std::string datetime;

    friend bool operator==(const SetDateTimeParameters&, const SetDateTimeParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(SetDateTimeParameters, (), (datetime))

// The id of a firmware update file uploaded before as a resource; used at the next reboot.
struct SetFirmwareUpdateParameters {
    std::string resource_id;

    friend bool operator==(const SetFirmwareUpdateParameters&, const SetFirmwareUpdateParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(SetFirmwareUpdateParameters, (), (resource_id))

template <>
struct ParameterXmlForm<SetDateTimeParameters> : ControlParameterXmlForm<SetDateTimeParameters> {};
template <>
struct ParameterXmlForm<SetFirmwareUpdateParameters> : NoParameterXmlForm<SetFirmwareUpdateParameters> {};
