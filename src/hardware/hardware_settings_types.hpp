#pragma once
// The sampling configuration of the workstation: the channels it samples, the impedances it
// computes from pairs of synchronously sampled channels, and the potentiostats it outputs on.

#include <boost/describe.hpp>
#include <string>
#include <vector>

#include "json_common/configuration/impedance_configuration_json.hpp"
#include "json_common/configuration/user_polynomial_json.hpp"

// One signal path, such as "MAIN:1:POT:U~TBX:1:TBX_U"; the polynomial turns the measured value
// into the channel's DC value and enters the impedance calculation.
struct Channel {
    std::string uri;
    std::string dimension;
    std::string unit;
    UserPolynomial polynomial;

    friend bool operator==(const Channel&, const Channel&) = default;
};
BOOST_DESCRIBE_STRUCT(Channel, (), (uri, dimension, unit, polynomial))

struct PotentiostatConfiguration {
    std::string uri;
    UserPolynomial potentiostatic_polynomial;
    UserPolynomial galvanostatic_polynomial;

    friend bool operator==(const PotentiostatConfiguration&, const PotentiostatConfiguration&) = default;
};
BOOST_DESCRIBE_STRUCT(PotentiostatConfiguration, (), (uri, potentiostatic_polynomial, galvanostatic_polynomial))

// Synchronous and asynchronous channels together; the workstation splits them. The JSON form
// names the potentiostats first, as the workstation documents it.
struct SetHardwareSettingsParameters {
    std::vector<Channel> channels;
    std::vector<ImpedanceConfiguration> impedance_configurations;
    std::vector<PotentiostatConfiguration> output_potentiostats;

    friend bool operator==(const SetHardwareSettingsParameters&, const SetHardwareSettingsParameters&) = default;
};
BOOST_DESCRIBE_STRUCT(SetHardwareSettingsParameters, (), (output_potentiostats, channels, impedance_configurations))

// The configuration in force, after the workstation's split. An output potentiostat whose uri
// holds "nc:" is configured but not connected.
struct HardwareSettings {
    std::vector<Channel> sync_channels;
    std::vector<ImpedanceConfiguration> impedance_configurations;
    std::vector<Channel> async_channels;
    std::vector<PotentiostatConfiguration> output_potentiostats;

    friend bool operator==(const HardwareSettings&, const HardwareSettings&) = default;
};
BOOST_DESCRIBE_STRUCT(HardwareSettings, (),
                      (sync_channels, impedance_configurations, async_channels, output_potentiostats))
