/*
 * Edits the channel and impedance lists of a configuration in place. Both sync methods run addSync
 * with a different SyncKind, which supplies the default texts and the markers for finding the
 * denominator channel. Neither removes duplicates, so a caller adding the same connection twice
 * follows up with removeDuplicatesFromChannels.
 */
#include "hardware/user_hardware_settings.hpp"

#include <string>
#include <string_view>
#include <unordered_set>

namespace {

struct SyncKind {
    const char* dimensionPrefix;
    const char* unit;
    // Both must appear in the uri of the channel the new ones are divided by.
    const char* mainConverter;
    const char* mainSignal;
};

// The markers name the opposite quantity: added currents are divided by the potentiostat's
// voltage, added voltages by its current.
constexpr SyncKind CURRENT{"current-TBX8-", "A", "TBX_U", "POT:U"};
constexpr SyncKind VOLTAGE{"voltage-TBX8-", "V", "TBX_I", "POT:I"};

void addSync(UserHardwareSettings& settings, const std::vector<Tbx8Connection>& connections, const SyncKind& kind) {
    for (const Tbx8Connection& c : connections) {
        std::string dimension = c.dimension.empty() ? kind.dimensionPrefix + std::to_string(c.card_index) + "-CH" +
                                                          std::to_string(c.connector_index)
                                                    : c.dimension;
        std::string unit = c.unit.empty() ? std::string(kind.unit) : c.unit;
        settings.channels.push_back(Channel{c.getPath(), std::move(dimension), std::move(unit), c.polynomial});
    }
    // The new channels are already in the list but cannot match, as a path like
    // "TBX8:1:CH2~TBX8:1:ADC2" holds neither marker. With several potentiostats the first in list
    // order wins.
    std::string main;
    for (const Channel& channel : settings.channels) {
        if (channel.uri.find(kind.mainConverter) != std::string::npos &&
            channel.uri.find(kind.mainSignal) != std::string::npos) {
            main = channel.uri;
            break;
        }
    }
    for (const Tbx8Connection& c : connections)
        settings.impedance_configurations.push_back(ImpedanceConfiguration{c.getPath(), main, c.getChannelName()});
}

}  // namespace

void UserHardwareSettings::removeDuplicatesFromChannels() {
    std::unordered_set<std::string> seen;
    std::vector<Channel> kept;
    kept.reserve(channels.size());
    for (Channel& channel : channels) {
        // The set copies the uri before the channel is moved away; the reverse order would test an
        // emptied string.
        if (seen.insert(channel.uri).second) kept.push_back(std::move(channel));
    }
    channels = std::move(kept);
}

void UserHardwareSettings::addSyncCurrentChannel(const std::vector<Tbx8Connection>& connections) {
    addSync(*this, connections, CURRENT);
}

void UserHardwareSettings::addSyncVoltageChannel(const std::vector<Tbx8Connection>& connections) {
    addSync(*this, connections, VOLTAGE);
}
