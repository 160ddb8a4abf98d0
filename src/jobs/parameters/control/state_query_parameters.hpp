/*
 * Holds the plain structures for jobs that query a converter or potentiostat, or take one measured
 * value. The request structures list their members for Boost.Describe, and ControlParameterXmlForm
 * walks that list to write and read their "parameters" element. The two result structures are
 * described too but get no XML form here.
 */
#pragma once
// Parameters and results of the jobs that ask for the present state of one converter or
// potentiostat, or measure one value.

#include <boost/describe.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "jobs/parameters/control/control_parameter_xml.hpp"
#include "jobs/parameters/control/potentiostat_coupling.hpp"

// The converter's locator, such as "TBX:1:TBX_U".
struct GetAdcStateParameters {
    std::string adc;

    friend bool operator==(const GetAdcStateParameters&, const GetAdcStateParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(GetAdcStateParameters, (), (adc))

struct GetPotentiostatStateParameters {
    std::string potentiostat;

    friend bool operator==(const GetPotentiostatStateParameters&, const GetPotentiostatStateParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(GetPotentiostatStateParameters, (), (potentiostat))

// A locator ("MAIN:1:POT:U") or a dimension ("voltage"), measured over `duration` seconds.
struct MeasureIntegralParameters {
    std::string channel;
    double duration;

    friend bool operator==(const MeasureIntegralParameters&, const MeasureIntegralParameters&) = default;
};
// Channel "voltage" with duration 0.5 becomes a child channel, then a child duration; renaming or
// reordering members here changes the XML.
BOOST_DESCRIBE_STRUCT(MeasureIntegralParameters, (), (channel, duration))

struct AdcStateInfo {
    std::vector<std::int32_t> active_gain_indexes;

    friend bool operator==(const AdcStateInfo&, const AdcStateInfo&) = default;
};
BOOST_DESCRIBE_STRUCT(AdcStateInfo, (), (active_gain_indexes))

struct PotentiostatState {
    bool switched_on;
    bool autocompensation_on;
    double bias;
    PotentiostatCoupling coupling;
    // Signed, while SwitchOnParameters takes unsigned 64-bit indexes: a -1 converted to that type
    // becomes 2^64 - 1.
    std::int32_t voltage_range_index;
    std::int32_t compliance_range_index;
    std::int32_t current_range_index;
    std::int32_t bandwidth_index;
    double current_range_integration_time;
    double current_range_relaxation_time;
    std::vector<std::int32_t> active_current_range_indexes;
    std::vector<std::int32_t> active_bandwidth_indexes;

    // Doubles compare exactly, so a state holding a NaN is unequal even to itself.
    friend bool operator==(const PotentiostatState&, const PotentiostatState&) = default;
};
// A new member must be added here by hand; the defaulted comparison picks it up by itself.
BOOST_DESCRIBE_STRUCT(PotentiostatState, (),
                      (switched_on, autocompensation_on, bias, coupling, voltage_range_index, compliance_range_index,
                       current_range_index, bandwidth_index, current_range_integration_time,
                       current_range_relaxation_time, active_current_range_indexes, active_bandwidth_indexes))

template <>
struct ParameterXmlForm<GetAdcStateParameters> : ControlParameterXmlForm<GetAdcStateParameters> {};
template <>
struct ParameterXmlForm<GetPotentiostatStateParameters> : ControlParameterXmlForm<GetPotentiostatStateParameters> {};
// Must be declared before anything instantiates ParameterXmlForm for this type.
template <>
struct ParameterXmlForm<MeasureIntegralParameters> : ControlParameterXmlForm<MeasureIntegralParameters> {};
