#pragma once
// A hardware configuration as a user edits it before sending it with the set_hardware_settings
// job; the builders of HardwareSettingsHelper make ready ones without hand-written URIs.

#include <vector>

#include "hardware/hardware_settings_types.hpp"
#include "hardware/tbx8_connection.hpp"

struct UserHardwareSettings {
    std::vector<Channel> channels;
    std::vector<ImpedanceConfiguration> impedance_configurations;
    std::vector<PotentiostatConfiguration> output_potentiostats;

    friend bool operator==(const UserHardwareSettings&, const UserHardwareSettings&) = default;

    // Keeps the first channel of each uri, in order: every sampled channel lowers the sampling
    // rate, so a channel sampled twice costs averaging for nothing. The other lists stay.
    void removeDuplicatesFromChannels();

    // Appends each connection as a synchronous channel (default dimension "current-TBX8-{}-CH{}"
    // and unit "A") and an impedance of it over the first voltage channel of a potentiostat
    // ("TBX_U" and "POT:U" in its uri; an empty denominator when there is none).
    void addSyncCurrentChannel(const std::vector<Tbx8Connection>& connections);
    // The same with voltage channels ("voltage-TBX8-{}-CH{}", "V") over the first current channel.
    void addSyncVoltageChannel(const std::vector<Tbx8Connection>& connections);

    // The parameters of the set_hardware_settings job: the three lists unchanged.
    SetHardwareSettingsParameters toParameters() const {
        return {channels, impedance_configurations, output_potentiostats};
    }
};
