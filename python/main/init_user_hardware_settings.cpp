// A sampling configuration as a script builds it for the set-hardware-settings job, and the
// ready-made configurations of HardwareSettingsHelper.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "hardware/hardware_settings_helper.hpp"
#include "hardware/user_hardware_settings.hpp"
#include "main/hardware_list_views.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

using Connections = std::vector<Tbx8Connection>;
using ImpedanceConnections = std::vector<Tbx8ImpedanceConfiguration>;

// Binds the configuration class in two layers. The three lists become properties through
// defListProperty, and the methods after them change those lists in place. Each of these methods
// follows one order: detach the views of a list first, then change that list. A new method that
// grows, shrinks or reorders a list has to keep to it.
void registerUserHardwareSettings(py::module_& m) {
    // No holder type is named, so pybind11 uses its default unique_ptr: each Python object is the
    // sole owner of its configuration.
    py::class_<UserHardwareSettings> settings(m, "UserHardwareSettings");
    settings.def(py::init([](std::vector<Channel> channels, std::vector<ImpedanceConfiguration> impedances,
                             std::vector<PotentiostatConfiguration> potentiostats) {
                     // The vectors are taken by value, so they belong to this call and can be
                     // moved on without a second copy. Lists that the script changes after
                     // construction therefore do not reach the configuration.
                     return UserHardwareSettings{std::move(channels), std::move(impedances), std::move(potentiostats)};
                 }),
                 py::arg("channels"), py::arg("impedance_configurations"), py::arg("output_potentiostats"));
    // The views handed out by this property refer to elements inside the vector, not to copies.
    // That ties their validity to the vector's storage and is why the methods below detach them
    // before a change.
    defListProperty(settings, "channels", &UserHardwareSettings::channels,
                    "all channels measured during the measurement, synchronous and asynchronous together (they "
                    "are split automatically); reading gives views of the stored channels, so add one with "
                    "add_channel");
    // An impedance entry is viewed in the same way as a channel, so this list needs the same
    // detaching whenever a method adds entries to it.
    defListProperty(settings, "impedance_configurations", &UserHardwareSettings::impedance_configurations,
                    "each entry names two synchronously sampled channels; the numerator divided by the "
                    "denominator gives the impedance");
    // None of the methods below changes this list, so none of them detaches its views.
    defListProperty(settings, "output_potentiostats", &UserHardwareSettings::output_potentiostats,
                    "the potentiostats on which the measurement methods are output");
    // These methods edit the stored vectors directly. The getters' results cannot be used for
    // that, since appending to a list read from a property leaves the vector as it was.
    settings
        .def(
            "add_sync_current_channel",
            [](UserHardwareSettings& self, const Connections& connections) {
                // Growing a vector can move its elements: when two channels fill its capacity,
                // adding a third puts all of them in new storage, and a view still pointing at the
                // old place would dangle. Detaching has to come before the call, while the old
                // elements can still be read.
                detachViewsKeepingValues(self.channels);
                // Each connection also brings an impedance entry, so this second vector can move
                // too and its views are detached as well.
                detachViewsKeepingValues(self.impedance_configurations);
                // Runs last, when no view depends on the position of an element in either vector.
                self.addSyncCurrentChannel(connections);
            },
            py::arg("connections"),
            "Adds one synchronous current channel per add-on card connection, each with an impedance against the "
            "main voltage channel.")
        .def(
            "add_sync_voltage_channel",
            [](UserHardwareSettings& self, const Connections& connections) {
                // As for the current channels, one call extends both vectors, so the views of both
                // are detached before it.
                detachViewsKeepingValues(self.channels);
                detachViewsKeepingValues(self.impedance_configurations);
                self.addSyncVoltageChannel(connections);
            },
            py::arg("connections"),
            "Adds one synchronous voltage channel per add-on card connection, each with an impedance against the "
            "main current channel.")
        .def(
            "add_channel",
            [](UserHardwareSettings& self, const Channel& channel) {
                // Only channels is detached: appending a channel adds no impedance entry, so views
                // of the impedance list stay attached.
                detachViewsKeepingValues(self.channels);
                // The reference is to the script's own Channel. push_back stores a copy, so later
                // changes to that object do not show in the configuration.
                self.channels.push_back(channel);
            },
            py::arg("channel"),
            "Appends a copy of the channel to channels, without any check; appending to the list read from "
            "channels does not change the configuration.")
        .def(
            "remove_duplicates_from_channels",
            [](UserHardwareSettings& self) {
                // Removal shifts elements instead of adding them. With the URIs A, B, A, C the
                // result is A, B, C, and C moves from index 3 to index 2, so a view left attached
                // to a position could suddenly show another channel or one past the end.
                detachViewsKeepingValues(self.channels);
                self.removeDuplicatesFromChannels();
            },
            "Keeps the first channel of each URI, in order.");
}

// Binds the builders as static methods. Where a Python name is defined twice, pybind11 tries the
// definitions in order of registration: a str matches the serial number version, while a
// PotConnection is refused there and goes on to the second. Builders for the main potentiostat are
// bound by address, which compiles only because each of those names stands for a single function.
void registerHardwareSettingsHelper(py::module_& m) {
    // No constructor is bound, so calling the class from Python raises TypeError; the static
    // methods and constants are reached through the class itself.
    py::class_<HardwareSettingsHelper> helper(m, "HardwareSettingsHelper",
                                              "Ready-made sampling configurations, as static methods.");
    // Every builder's result is moved into a new UserHardwareSettings of its own.
    helper
        .def_static("get_config_for_main_potentiostat", &HardwareSettingsHelper::getConfigForMainPotentiostat,
                    "The main potentiostat's voltage and current channel, and the impedance of the two.")
        .def_static(
            "get_config_for_potentiostat",
            [](const std::string& serialNumber) {
                // The lambda's parameter type selects the C++ overload. The bare address of
                // getConfigForPotentiostat would be ambiguous, because it is also called with a
                // PotConnection below.
                return HardwareSettingsHelper::getConfigForPotentiostat(serialNumber);
            },
            py::arg("pot_serial_number"),
            "The voltage and current channel of the potentiostat with this serial number, and their impedance.")
        .def_static(
            "get_config_for_potentiostat",
            [](const PotConnection& connection) {
                // Reached only after the string version has refused the argument, as a
                // PotConnection does not convert to a string.
                return HardwareSettingsHelper::getConfigForPotentiostat(connection);
            },
            py::arg("pot_connection"),
            "The voltage and current channel of the potentiostat at this slot of the extension-bus card (card "
            "index and slot number), and their impedance.")
        .def_static("get_config_for_main_with_sync_voltage_channel",
                    &HardwareSettingsHelper::getConfigForMainWithSyncVoltageChannel, py::arg("connections"),
                    "The main potentiostat's configuration plus, per add-on card connection, a synchronous voltage "
                    "channel with an impedance against the main potentiostat's current.")
        .def_static(
            "get_config_for_potentiostat_with_sync_voltage_channel",
            [](const std::string& serialNumber, const Connections& connections) {
                // An overload is chosen only if both arguments convert. A wrong element in
                // connections makes both versions refuse, and the script gets a TypeError before
                // any builder runs.
                return HardwareSettingsHelper::getConfigForPotentiostatWithSyncVoltageChannel(serialNumber,
                                                                                              connections);
            },
            py::arg("pot_serial_number"), py::arg("connections"),
            "As get_config_for_main_with_sync_voltage_channel, for the potentiostat with this serial number.")
        .def_static(
            "get_config_for_potentiostat_with_sync_voltage_channel",
            [](const PotConnection& connection, const Connections& connections) {
                // Differs from the version above only in how the potentiostat is named; the
                // connections are passed on unchanged.
                return HardwareSettingsHelper::getConfigForPotentiostatWithSyncVoltageChannel(connection, connections);
            },
            py::arg("pot_connection"), py::arg("connections"),
            "As get_config_for_main_with_sync_voltage_channel, for the potentiostat at this slot.")
        .def_static("get_config_for_main_with_sync_current_channel",
                    &HardwareSettingsHelper::getConfigForMainWithSyncCurrentChannel, py::arg("connections"),
                    "The main potentiostat's configuration plus, per add-on card connection, a synchronous current "
                    "channel with an impedance against the main potentiostat's voltage.")
        .def_static(
            "get_config_for_potentiostat_with_sync_current_channel",
            [](const std::string& serialNumber, const Connections& connections) {
                // The mirror of the voltage builders: added current channels are set against the
                // potentiostat's voltage, where added voltage channels are set against its
                // current.
                return HardwareSettingsHelper::getConfigForPotentiostatWithSyncCurrentChannel(serialNumber,
                                                                                              connections);
            },
            py::arg("pot_serial_number"), py::arg("connections"),
            "As get_config_for_main_with_sync_current_channel, for the potentiostat with this serial number.")
        .def_static(
            "get_config_for_potentiostat_with_sync_current_channel",
            [](const PotConnection& connection, const Connections& connections) {
                // The keyword names differ between the two versions, so a script that passes
                // pot_connection by name reaches this one directly.
                return HardwareSettingsHelper::getConfigForPotentiostatWithSyncCurrentChannel(connection, connections);
            },
            py::arg("pot_connection"), py::arg("connections"),
            "As get_config_for_main_with_sync_current_channel, for the potentiostat at this slot.")
        .def_static("get_config_for_main_with_sync_channel_impedance",
                    &HardwareSettingsHelper::getConfigForMainWithSyncChannelImpedance, py::arg("connections"),
                    "The main potentiostat's configuration plus the channels of all add-on card connections named "
                    "in the impedance configurations and one impedance per configuration (numerator divided by "
                    "denominator).")
        .def_static(
            "get_config_for_potentiostat_with_sync_channel_impedance",
            [](const std::string& serialNumber, const ImpedanceConnections& connections) {
                // The element type changes here from Tbx8Connection to Tbx8ImpedanceConfiguration,
                // because an entry has to name both numerator and denominator. The builders above
                // take the other side of the impedance from the potentiostat.
                return HardwareSettingsHelper::getConfigForPotentiostatWithSyncChannelImpedance(serialNumber,
                                                                                                connections);
            },
            py::arg("pot_serial_number"), py::arg("connections"),
            "As get_config_for_main_with_sync_channel_impedance, for the potentiostat with this serial number.")
        .def_static(
            "get_config_for_potentiostat_with_sync_channel_impedance",
            [](const PotConnection& connection, const ImpedanceConnections& connections) {
                // Same entries as in the version above, with the potentiostat given by its slot.
                return HardwareSettingsHelper::getConfigForPotentiostatWithSyncChannelImpedance(connection,
                                                                                                connections);
            },
            py::arg("pot_connection"), py::arg("connections"),
            "As get_config_for_main_with_sync_channel_impedance, for the potentiostat at this slot.");

    // One row of the table below: the Python attribute's name and the string it reads.
    struct Constant {
        // Points to a string literal, which lives as long as the program.
        const char* name;
        // An address rather than a copy. It stays usable after this function returns because the
        // strings are static members of HardwareSettingsHelper.
        const std::string* value;
    };
    // The temporary table lives until the loop ends. Nothing may keep a reference to a row beyond
    // that, as the getters outlive this function.
    for (const Constant constant : {
             // Each row repeats the C++ member's name as the Python name; a further constant needs
             // only a further row.
             Constant{"CHANNELS", &HardwareSettingsHelper::CHANNELS},
             Constant{"IMPEDANCE_CONFIGURATIONS", &HardwareSettingsHelper::IMPEDANCE_CONFIGURATIONS},
             Constant{"OUTPUT_POTENTIOSTATS", &HardwareSettingsHelper::OUTPUT_POTENTIOSTATS},
             Constant{"MAIN_POT", &HardwareSettingsHelper::MAIN_POT},
             Constant{"TBX_U", &HardwareSettingsHelper::TBX_U},
             Constant{"TBX_I", &HardwareSettingsHelper::TBX_I},
             Constant{"SEPARATOR", &HardwareSettingsHelper::SEPARATOR},
             Constant{"MAIN_POT_U_TBX_U", &HardwareSettingsHelper::MAIN_POT_U_TBX_U},
             Constant{"MAIN_POT_I_TBX_I", &HardwareSettingsHelper::MAIN_POT_I_TBX_I},
         }) {
        // Takes the pointer out of the row so that the getter can capture it by value. Capturing
        // the loop variable by reference would leave the getter with a dead object after the
        // iteration.
        const std::string* value = constant.value;
        // The unused parameter is the class object that pybind11 passes to a static property's
        // getter. The lambda returns a std::string by value, so each read makes a new str and a
        // script cannot alter the C++ constant.
        helper.def_property_readonly_static(constant.name, [value](const py::object&) { return *value; });
    }
}

}  // namespace

// Call it once per process: pybind11 refuses to register a C++ type a second time.
void init_user_hardware_settings(py::module_& m) {
    // Comes first because the helper's builders return UserHardwareSettings. pybind11 writes
    // signatures when a method is defined, and a type not yet registered would appear in the help
    // text under its C++ name.
    registerUserHardwareSettings(m);
    registerHardwareSettingsHelper(m);
}

}  // namespace vorlan_python
