#pragma once
// Ready hardware configurations for the main potentiostat, an external potentiostat on the
// extension bus card or one named by its serial number, with synchronous TBX8 add-on card
// channels. Plain value computations: nothing is checked and nothing fails but allocation.

#include <string>
#include <string_view>
#include <vector>

#include "hardware/tbx8_connection.hpp"
#include "hardware/user_hardware_settings.hpp"

class HardwareSettingsHelper {
public:
    HardwareSettingsHelper() = delete;

    static inline const std::string CHANNELS = "channels";
    static inline const std::string IMPEDANCE_CONFIGURATIONS = "impedance_configurations";
    static inline const std::string OUTPUT_POTENTIOSTATS = "output_potentiostats";
    static inline const std::string MAIN_POT = "MAIN:1:POT";
    static inline const std::string TBX_U = "TBX:1:TBX_U";
    static inline const std::string TBX_I = "TBX:1:TBX_I";
    static inline const std::string SEPARATOR = "~";
    static inline const std::string MAIN_POT_U_TBX_U = "MAIN:1:POT:U~TBX:1:TBX_U";
    static inline const std::string MAIN_POT_I_TBX_I = "MAIN:1:POT:I~TBX:1:TBX_I";

    // "XBC:{card}:EXT{connector}:POT"
    static std::string getPotentiostatUrl(const PotConnection& connection);
    // "{serial}:POT", or the text itself when it already names the main potentiostat.
    static std::string getPotentiostatUrn(std::string_view serialNumber);
    // The potentiostat, ":", the signal, "~", the converter.
    static std::string getPotentiostatPath(const PotConnection& connection, std::string_view signal,
                                           std::string_view converter);
    static std::string getPotentiostatPath(std::string_view serialNumber, std::string_view signal,
                                           std::string_view converter);

    // The potentiostat's voltage and current channels, voltage over current as impedance, and
    // the potentiostat as output.
    static UserHardwareSettings getConfigForMainPotentiostat();
    static UserHardwareSettings getConfigForPotentiostat(const PotConnection& pot_connection);
    static UserHardwareSettings getConfigForPotentiostat(std::string_view pot_serial_number);

    static UserHardwareSettings getConfigForPotentiostatWithSyncCurrentChannel(
        const PotConnection& pot_connection, const std::vector<Tbx8Connection>& connections);
    static UserHardwareSettings getConfigForPotentiostatWithSyncCurrentChannel(
        std::string_view pot_serial_number, const std::vector<Tbx8Connection>& connections);
    static UserHardwareSettings getConfigForPotentiostatWithSyncVoltageChannel(
        const PotConnection& pot_connection, const std::vector<Tbx8Connection>& connections);
    static UserHardwareSettings getConfigForPotentiostatWithSyncVoltageChannel(
        std::string_view pot_serial_number, const std::vector<Tbx8Connection>& connections);
    static UserHardwareSettings getConfigForPotentiostatWithSyncChannelImpedance(
        const PotConnection& pot_connection, const std::vector<Tbx8ImpedanceConfiguration>& connections);
    static UserHardwareSettings getConfigForPotentiostatWithSyncChannelImpedance(
        std::string_view pot_serial_number, const std::vector<Tbx8ImpedanceConfiguration>& connections);

    static UserHardwareSettings getConfigForMainWithSyncCurrentChannel(const std::vector<Tbx8Connection>& connections);
    static UserHardwareSettings getConfigForMainWithSyncVoltageChannel(const std::vector<Tbx8Connection>& connections);
    static UserHardwareSettings getConfigForMainWithSyncChannelImpedance(
        const std::vector<Tbx8ImpedanceConfiguration>& connections);
};
