#pragma once
// Parameters of the jobs that change one setting of a potentiostat or an ADC without measuring.
// Indexes are those of the ranges in the hardware information; an empty index list allows every
// range the hardware has. Nothing is checked here: the workstation judges the values.

#include <boost/describe.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "jobs/parameters/control/control_parameter_xml.hpp"

// Bias in V or A, depending on the mode the potentiostat was switched on in.
struct SetBiasParameters {
    std::string potentiostat;
    double bias;

    friend bool operator==(const SetBiasParameters&, const SetBiasParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(SetBiasParameters, (), (potentiostat, bias))

// Additional capacitance of the counter-electrode cable in F (105e-12 per metre of cable).
struct SetCableOptionsParameters {
    std::string potentiostat;
    double additional_ce_capacitance;

    friend bool operator==(const SetCableOptionsParameters&, const SetCableOptionsParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(SetCableOptionsParameters, (), (potentiostat, additional_ce_capacitance))

struct SetActiveCurrentRangesParameters {
    std::string potentiostat;
    std::vector<std::uint64_t> indexes;

    friend bool operator==(const SetActiveCurrentRangesParameters&, const SetActiveCurrentRangesParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(SetActiveCurrentRangesParameters, (), (potentiostat, indexes))

// Index 0 is the smallest voltage range; the workstation changes it only while switched off.
struct SetVoltageRangeParameters {
    std::string potentiostat;
    std::uint64_t index;

    friend bool operator==(const SetVoltageRangeParameters&, const SetVoltageRangeParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(SetVoltageRangeParameters, (), (potentiostat, index))

struct SetActiveGainsParameters {
    std::string adc;
    std::vector<std::uint64_t> indexes;

    friend bool operator==(const SetActiveGainsParameters&, const SetActiveGainsParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(SetActiveGainsParameters, (), (adc, indexes))

template <>
struct ParameterXmlForm<SetBiasParameters> : ControlParameterXmlForm<SetBiasParameters> {};
template <>
struct ParameterXmlForm<SetCableOptionsParameters> : ControlParameterXmlForm<SetCableOptionsParameters> {};
template <>
struct ParameterXmlForm<SetActiveCurrentRangesParameters> : NoParameterXmlForm<SetActiveCurrentRangesParameters> {};
template <>
struct ParameterXmlForm<SetVoltageRangeParameters> : NoParameterXmlForm<SetVoltageRangeParameters> {};
template <>
struct ParameterXmlForm<SetActiveGainsParameters> : NoParameterXmlForm<SetActiveGainsParameters> {};
