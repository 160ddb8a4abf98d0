/*
 * Builds complete sampling configurations in steps. A potentiostat given by slot or serial number
 * first becomes one address text, from which baseConfiguration makes the voltage and current
 * channels, their impedance and the output. The sync variants then pass that result by value
 * through a helper that appends TBX8 channels and impedances and finally drops repeated channels.
 * Impedances refer to channels by uri text alone, so both must be built from identical path
 * strings.
 */
#include "hardware/hardware_settings_helper.hpp"

#include <set>

namespace {

// For "XBC:1:EXT2:POT" the uris become "XBC:1:EXT2:POT:U~TBX:1:TBX_U" and
// "XBC:1:EXT2:POT:I~TBX:1:TBX_I". The sync channel methods of UserHardwareSettings later search
// these texts for "POT:U" with "TBX_U", or "POT:I" with "TBX_I"; a different layout here would
// leave their impedances with an empty denominator.
UserHardwareSettings baseConfiguration(const std::string& potentiostat) {
    const std::string voltage = potentiostat + ":U" + HardwareSettingsHelper::SEPARATOR + HardwareSettingsHelper::TBX_U;
    const std::string current = potentiostat + ":I" + HardwareSettingsHelper::SEPARATOR + HardwareSettingsHelper::TBX_I;
    UserHardwareSettings settings;
    settings.channels = {Channel{voltage, "voltage", "V", UserPolynomial{}},
                         Channel{current, "current", "A", UserPolynomial{}}};
    // Voltage is the numerator and current the denominator; the order carries the meaning, because
    // both are plain strings.
    settings.impedance_configurations = {ImpedanceConfiguration{voltage, current, ""}};
    settings.output_potentiostats = {PotentiostatConfiguration{potentiostat, UserPolynomial{}, UserPolynomial{}}};
    return settings;
}

UserHardwareSettings withChannelImpedances(UserHardwareSettings settings,
                                           const std::vector<Tbx8ImpedanceConfiguration>& connections) {
    // A channel used in several pairs, such as a common denominator, enters the set once. The set
    // also fixes the channel order by card and connector, whatever order the caller listed the
    // pairs in.
    std::set<Tbx8Connection> ordered;
    for (const auto& c : connections) {
        ordered.insert(c.numerator);
        ordered.insert(c.denominator);
    }
    for (const Tbx8Connection& c : ordered) {
        settings.channels.push_back(
            Channel{c.getPath(), c.dimension.empty() ? c.getChannelName() : c.dimension, c.unit, c.polynomial});
    }
    // Impedances keep the caller's order and repeated pairs stay. An unnamed pair of card 1,
    // connectors 1 and 2, is called "TBX8-1-CH1/TBX8-1-CH2".
    for (const auto& c : connections) {
        std::string name = c.impedance_name.empty()
                               ? c.numerator.getChannelName() + "/" + c.denominator.getChannelName()
                               : c.impedance_name;
        settings.impedance_configurations.push_back(
            ImpedanceConfiguration{c.numerator.getPath(), c.denominator.getPath(), std::move(name)});
    }
    // Still needed after the set, which compares whole connections: two that share card and
    // connector but differ in polynomial or unit both get through with the same uri. The one that
    // sorts first is kept, and impedances naming that uri stay valid.
    settings.removeDuplicatesFromChannels();
    return settings;
}

// The potentiostat, ":", the signal, "~", the converter, whichever way the potentiostat was named.
std::string pathOf(const std::string& potentiostat, std::string_view signal, std::string_view converter) {
    return potentiostat + ":" + std::string(signal) + HardwareSettingsHelper::SEPARATOR + std::string(converter);
}

// The base channels must already be in the settings, because the added impedances take their
// denominator from the potentiostat's voltage channel found there.
UserHardwareSettings withSyncCurrentChannels(UserHardwareSettings settings,
                                             const std::vector<Tbx8Connection>& connections) {
    settings.addSyncCurrentChannel(connections);
    settings.removeDuplicatesFromChannels();
    return settings;
}

UserHardwareSettings withSyncVoltageChannels(UserHardwareSettings settings,
                                             const std::vector<Tbx8Connection>& connections) {
    settings.addSyncVoltageChannel(connections);
    // Like every other builder: a channel sampled twice only lowers the sampling rate.
    settings.removeDuplicatesFromChannels();
    return settings;
}

}  // namespace

// Card 1, connector 2 gives "XBC:1:EXT2:POT". The default index 0 is written out like any other
// number.
std::string HardwareSettingsHelper::getPotentiostatUrl(const PotConnection& connection) {
    return "XBC:" + std::to_string(connection.card_index) + ":EXT" + std::to_string(connection.connector_index) +
           ":POT";
}

// "1234" becomes "1234:POT", while a text containing "MAIN:1:POT" comes back unchanged. That lets
// the main potentiostat pass through every overload that takes a serial number. Other texts get
// the suffix unconditionally, so a serial number is given without it.
std::string HardwareSettingsHelper::getPotentiostatUrn(std::string_view serialNumber) {
    if (serialNumber.find(MAIN_POT) != std::string_view::npos) return std::string(serialNumber);
    return std::string(serialNumber) + ":POT";
}

std::string HardwareSettingsHelper::getPotentiostatPath(const PotConnection& connection, std::string_view signal,
                                                        std::string_view converter) {
    return pathOf(getPotentiostatUrl(connection), signal, converter);
}

std::string HardwareSettingsHelper::getPotentiostatPath(std::string_view serialNumber, std::string_view signal,
                                                        std::string_view converter) {
    return pathOf(getPotentiostatUrn(serialNumber), signal, converter);
}

UserHardwareSettings HardwareSettingsHelper::getConfigForMainPotentiostat() {
    return baseConfiguration(MAIN_POT);
}

UserHardwareSettings HardwareSettingsHelper::getConfigForPotentiostat(const PotConnection& pot_connection) {
    return baseConfiguration(getPotentiostatUrl(pot_connection));
}

UserHardwareSettings HardwareSettingsHelper::getConfigForPotentiostat(std::string_view pot_serial_number) {
    return baseConfiguration(getPotentiostatUrn(pot_serial_number));
}

UserHardwareSettings HardwareSettingsHelper::getConfigForPotentiostatWithSyncCurrentChannel(
    const PotConnection& pot_connection, const std::vector<Tbx8Connection>& connections) {
    return withSyncCurrentChannels(getConfigForPotentiostat(pot_connection), connections);
}

UserHardwareSettings HardwareSettingsHelper::getConfigForPotentiostatWithSyncCurrentChannel(
    std::string_view pot_serial_number, const std::vector<Tbx8Connection>& connections) {
    return withSyncCurrentChannels(getConfigForPotentiostat(pot_serial_number), connections);
}

UserHardwareSettings HardwareSettingsHelper::getConfigForPotentiostatWithSyncVoltageChannel(
    const PotConnection& pot_connection, const std::vector<Tbx8Connection>& connections) {
    return withSyncVoltageChannels(getConfigForPotentiostat(pot_connection), connections);
}

UserHardwareSettings HardwareSettingsHelper::getConfigForPotentiostatWithSyncVoltageChannel(
    std::string_view pot_serial_number, const std::vector<Tbx8Connection>& connections) {
    return withSyncVoltageChannels(getConfigForPotentiostat(pot_serial_number), connections);
}

UserHardwareSettings HardwareSettingsHelper::getConfigForPotentiostatWithSyncChannelImpedance(
    const PotConnection& pot_connection, const std::vector<Tbx8ImpedanceConfiguration>& connections) {
    return withChannelImpedances(getConfigForPotentiostat(pot_connection), connections);
}

UserHardwareSettings HardwareSettingsHelper::getConfigForPotentiostatWithSyncChannelImpedance(
    std::string_view pot_serial_number, const std::vector<Tbx8ImpedanceConfiguration>& connections) {
    return withChannelImpedances(getConfigForPotentiostat(pot_serial_number), connections);
}

// MAIN_POT converts to std::string_view and so picks the serial number overload;
// getPotentiostatUrn then leaves it as it is. The two main variants below rely on the same path.
UserHardwareSettings HardwareSettingsHelper::getConfigForMainWithSyncCurrentChannel(
    const std::vector<Tbx8Connection>& connections) {
    return getConfigForPotentiostatWithSyncCurrentChannel(MAIN_POT, connections);
}

UserHardwareSettings HardwareSettingsHelper::getConfigForMainWithSyncVoltageChannel(
    const std::vector<Tbx8Connection>& connections) {
    return getConfigForPotentiostatWithSyncVoltageChannel(MAIN_POT, connections);
}

UserHardwareSettings HardwareSettingsHelper::getConfigForMainWithSyncChannelImpedance(
    const std::vector<Tbx8ImpedanceConfiguration>& connections) {
    return getConfigForPotentiostatWithSyncChannelImpedance(MAIN_POT, connections);
}
