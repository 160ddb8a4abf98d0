#pragma once
// Parameters of the jobs that act on the workstation as a whole. Values go out unchecked.

#include <boost/describe.hpp>
#include <cstdint>

#include "jobs/parameters/control/control_parameter_xml.hpp"

// Seconds to sleep.
struct SleepParameters {
    double duration;

    friend bool operator==(const SleepParameters&, const SleepParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(SleepParameters, (), (duration))

struct BeepParameters {
    double frequency;
    double duration;

    friend bool operator==(const BeepParameters&, const BeepParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(BeepParameters, (), (frequency, duration))

// The lower RGB LED, one byte per colour.
struct SetLedColorParameters {
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;

    friend bool operator==(const SetLedColorParameters&, const SetLedColorParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(SetLedColorParameters, (), (red, green, blue))

template <>
struct ParameterXmlForm<SleepParameters> : ControlParameterXmlForm<SleepParameters> {};
template <>
struct ParameterXmlForm<BeepParameters> : ControlParameterXmlForm<BeepParameters> {};
template <>
struct ParameterXmlForm<SetLedColorParameters> : ControlParameterXmlForm<SetLedColorParameters> {};
