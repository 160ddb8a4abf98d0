#pragma once
// Parameters of the jobs that set and read one named property of a hardware device, such as
// "MUX_CHANNEL" of "XSWT32:1". Devices, keys and value kinds are the workstation's business.

#include <boost/describe.hpp>
#include <string>

#include "jobs/parameters/control/control_parameter_xml.hpp"
#include "jobs/parameters/control/hardware_property_value.hpp"

struct SetHardwarePropertyParameters {
    std::string uri;
    std::string key;
    HardwarePropertyValue value;

    friend bool operator==(const SetHardwarePropertyParameters&, const SetHardwarePropertyParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(SetHardwarePropertyParameters, (), (uri, key, value))

struct GetHardwarePropertyParameters {
    std::string uri;
    std::string key;

    friend bool operator==(const GetHardwarePropertyParameters&, const GetHardwarePropertyParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(GetHardwarePropertyParameters, (), (uri, key))

template <>
struct ParameterXmlForm<SetHardwarePropertyParameters> : ControlParameterXmlForm<SetHardwarePropertyParameters> {};
template <>
struct ParameterXmlForm<GetHardwarePropertyParameters> : ControlParameterXmlForm<GetHardwarePropertyParameters> {};
