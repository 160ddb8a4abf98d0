#pragma once
// Parameters and result of the jobs that switch potentiostats on and off. A potentiostat is named
// by its url ("MAIN:1:POT", "XBC:1:EXT2:POT") or its urn (serial number and ":POT"); the values go
// to the workstation unchecked, which judges them.

#include <boost/describe.hpp>
#include <cstdint>
#include <string>

#include "jobs/parameters/control/control_parameter_xml.hpp"
#include "jobs/parameters/control/potentiostat_coupling.hpp"

struct SwitchOffParameters {
    std::string potentiostat;

    friend bool operator==(const SwitchOffParameters&, const SwitchOffParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(SwitchOffParameters, (), (potentiostat))

// Switch-on with checks on the workstation; it reports what it applied.
struct SwitchOnParameters {
    std::string potentiostat;
    PotentiostatCoupling coupling;
    double bias;
    std::uint64_t voltage_range_index;
    std::uint64_t compliance_range_index;

    friend bool operator==(const SwitchOnParameters&, const SwitchOnParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(SwitchOnParameters, (),
                      (potentiostat, coupling, bias, voltage_range_index, compliance_range_index))

// Switch-on without checks: same members, a type of its own so each job has its own parameters.
struct SwitchOnQuickParameters {
    std::string potentiostat;
    PotentiostatCoupling coupling;
    double bias;
    std::uint64_t voltage_range_index;
    std::uint64_t compliance_range_index;

    friend bool operator==(const SwitchOnQuickParameters&, const SwitchOnQuickParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(SwitchOnQuickParameters, (),
                      (potentiostat, coupling, bias, voltage_range_index, compliance_range_index))

// What a checking switch-on applied: the bias scaled by the potentiostat's polynomial, and the
// output voltage and current without it.
struct SwitchOnInfo {
    double applied_bias;
    double voltage;
    double current;

    friend bool operator==(const SwitchOnInfo&, const SwitchOnInfo&) = default;
};
BOOST_DESCRIBE_STRUCT(SwitchOnInfo, (), (applied_bias, voltage, current))

template <>
struct ParameterXmlForm<SwitchOffParameters> : ControlParameterXmlForm<SwitchOffParameters> {};
template <>
struct ParameterXmlForm<SwitchOnParameters> : ControlParameterXmlForm<SwitchOnParameters> {};
template <>
struct ParameterXmlForm<SwitchOnQuickParameters> : ControlParameterXmlForm<SwitchOnQuickParameters> {};
