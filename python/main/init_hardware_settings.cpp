// The sampling configuration as the workstation adopted it, and the parts a configuration is built
// from: channels, impedances, output potentiostats, polynomials and the add-on card connections.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hardware/hardware_settings_types.hpp"
#include "hardware/tbx8_connection.hpp"
#include "main/hardware_list_views.hpp"
#include "main/hardware_settings_conversion.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace vorlan_python {

// Registers the adopted settings first and then the building blocks with which a script describes
// a configuration. HardwareSettings has no constructor, whereas the building blocks have one.
// Parts are stored by value: a UserPolynomial is copied into a Channel or a Tbx8Connection, and a
// Tbx8Connection into a Tbx8ImpedanceConfiguration, so a later change to the object that was
// passed in does not reach its holder. UserPolynomial must be registered before Tbx8Connection,
// whose default argument is converted to a Python object during registration.
void init_hardware_settings(py::module_& m) {
    // The record classes follow further down, which works because pybind11 looks a class up when a
    // value is converted and not when a property is registered. They must be registered before
    // Python reads an entry.
    py::class_<HardwareSettings> settings(
        m, "HardwareSettings",
        "The hardware settings as the workstation adopted them; the workstation sorts the channels into the "
        "synchronous and the asynchronous list.");
    defListProperty(settings, "sync_channels", &HardwareSettings::sync_channels,
                    "the channels that are sampled synchronously");
    defListProperty(settings, "impedance_configurations", &HardwareSettings::impedance_configurations,
                    "the pairs of channels that are divided for impedance measurements");
    defListProperty(settings, "async_channels", &HardwareSettings::async_channels,
                    "the channels sampled one after the other after the synchronous channels; they can only be "
                    "measured sequentially, which slows down the internal oversampling");
    defListProperty(settings, "output_potentiostats", &HardwareSettings::output_potentiostats,
                    "the potentiostats to which the measurement methods send their output");

    // Overloads are tried in the order of registration, so a list of floats such as [0.0, 2.0]
    // takes the first constructor. The second names no argument, so the keyword coefficients
    // reaches only the first. Python's sort needs no comparison but __lt__: [0.0, 1.0] comes
    // before [0.0, 1.0, 3.0] as its prefix, and [0.0, 1.0, 3.0] before [0.0, 2.0] because the
    // second coefficient decides. Assigning coefficients later writes the member directly and
    // bypasses the constructors, so an empty list is not replaced by [0.0, 1.0] there.
    py::class_<UserPolynomial>(m, "UserPolynomial", "The polynomial of a channel or of a potentiostat output.")
        .def(py::init([](std::vector<double> coefficients) { return UserPolynomial(std::move(coefficients)); }),
             py::arg("coefficients"), "The coefficients in order; an empty list gives [0.0, 1.0].")
        .def(py::init([](const py::sequence& items) { return userPolynomialFromSequence(items); }),
             "Any sequence of numbers, each converted to float; an empty one gives [0.0, 1.0].")
        .def(
            "__lt__", [](const UserPolynomial& self, const UserPolynomial& other) { return self < other; },
            "Coefficient by coefficient; a proper prefix orders first.")
        .def_readwrite("coefficients", &UserPolynomial::coefficients, "the coefficients of the polynomial");

    // The constructor wants a UserPolynomial object, unlike PotentiostatConfiguration, which takes
    // a py::object and so accepts a plain sequence too. Reading polynomial gives a view into the
    // channel, so assigning coefficients on that view changes the channel itself.
    py::class_<Channel>(m, "Channel", "The settings of one measured channel.")
        .def(py::init([](std::string uri, std::string dimension, std::string unit, const UserPolynomial& polynomial) {
                 // The values fill the struct by position. The first three are all strings, so
                 // reordering the members of Channel would still compile and silently swap them.
                 // The strings are this call's own copies and can be moved, while the polynomial
                 // belongs to the caller's Python object and is copied.
                 return Channel{std::move(uri), std::move(dimension), std::move(unit), polynomial};
             }),
             py::arg("uri"), py::arg("dimension"), py::arg("unit"), py::arg("polynomial"))
        .def_readwrite("uri", &Channel::uri, "identifier of the channel as URI")
        .def_readwrite("dimension", &Channel::dimension, "dimension of the channel")
        .def_readwrite("unit", &Channel::unit, "unit of the channel")
        .def_readwrite("polynomial", &Channel::polynomial,
                       "polynomial used to calculate the DC value of the channel; it also enters the impedance "
                       "calculation");

    // The two channels are held as text and not as Channel objects, so changing the uri of a
    // Channel afterwards leaves the configuration as it was.
    py::class_<ImpedanceConfiguration>(
        m, "ImpedanceConfiguration",
        "The impedance of a pair of channels: the numerator is divided by the denominator as a complex number. "
        "Both can be any parallel signal paths of the system, so the numerator need not be a voltage and special "
        "cases such as admittance spectra can be measured directly.")
        .def(py::init([](std::string numerator, std::string denominator, std::string impedanceName) {
                 // All three members are strings filled by position. Exchanging the first two
                 // would compile and turn the impedance into its reciprocal.
                 return ImpedanceConfiguration{std::move(numerator), std::move(denominator), std::move(impedanceName)};
             }),
             py::arg("numerator"), py::arg("denominator"), py::arg("impedance_name") = "")
        .def_readwrite("numerator", &ImpedanceConfiguration::numerator, "numerator for the impedance calculation")
        .def_readwrite("denominator", &ImpedanceConfiguration::denominator, "denominator for the impedance calculation")
        .def_readwrite("impedance_name", &ImpedanceConfiguration::impedance_name,
                       "human readable name of the impedance (for example the cell it belongs to); when it is empty "
                       "the workstation names the impedance by the numerator and the denominator joined by a slash; "
                       "the name comes back in the hardware settings, in the live data, in every dataset and in "
                       "every file written from it");

    // Registered ahead of Tbx8Connection, so its constructor's signature names that class by its
    // native name; the order of the classes is part of the module's face.
    py::class_<Tbx8ImpedanceConfiguration>(m, "Tbx8ImpedanceConfiguration",
                                           "The impedance of a pair of add-on card channels.")
        .def(
            py::init([](const Tbx8Connection& numerator, const Tbx8Connection& denominator, std::string impedanceName) {
                // Both connections are copied, so one Python Tbx8Connection can serve in several
                // configurations without tying them together.
                return Tbx8ImpedanceConfiguration{numerator, denominator, std::move(impedanceName)};
            }),
            py::arg("numerator"), py::arg("denominator"), py::arg("impedance_name") = "")
        .def_readwrite("numerator", &Tbx8ImpedanceConfiguration::numerator, "numerator for the impedance calculation")
        .def_readwrite("denominator", &Tbx8ImpedanceConfiguration::denominator,
                       "denominator for the impedance calculation")
        .def_readwrite("impedance_name", &Tbx8ImpedanceConfiguration::impedance_name,
                       "human readable name of the impedance");

    // Python lists serve as defaults, so the signature shows them as [0.0, 1.0]. pybind11 keeps a
    // default object for the life of the function and passes the same one to each call, hence a
    // separate list for each argument.
    py::list potentiostaticDefault;
    potentiostaticDefault.append(0.0);
    potentiostaticDefault.append(1.0);
    py::list galvanostaticDefault;
    galvanostaticDefault.append(0.0);
    galvanostaticDefault.append(1.0);
    py::class_<PotentiostatConfiguration>(m, "PotentiostatConfiguration",
                                          "One output potentiostat and its two output polynomials.")
        .def(py::init([](std::string uri, const py::object& potentiostatic, const py::object& galvanostatic) {
                 // Braced initialisers run from left to right, so the potentiostatic argument is
                 // converted first, and its exception is the one Python sees when both conversions
                 // would fail. A failed conversion leaves no half-built configuration behind.
                 return PotentiostatConfiguration{std::move(uri), userPolynomialFromObject(potentiostatic),
                                                  userPolynomialFromObject(galvanostatic)};
             }),
             py::arg("uri"), py::arg("potentiostatic_polynomial") = potentiostaticDefault,
             py::arg("galvanostatic_polynomial") = galvanostaticDefault,
             "Each polynomial a UserPolynomial or a sequence of coefficients; an empty sequence gives [0.0, 1.0].")
        .def(
            "__assign__",
            [](PotentiostatConfiguration& self, std::string uri) {
                self.uri = std::move(uri);
                // The lambda states no return type, so it returns by value. After b =
                // a.__assign__("x") both a.uri and b.uri read "x", but a later change to b does
                // not touch a.
                return self;
            },
            "Sets uri to the text and returns a copy of the updated configuration.")
        .def_readwrite("uri", &PotentiostatConfiguration::uri, "identifier of the potentiostat as uri")
        .def_readwrite("potentiostatic_polynomial", &PotentiostatConfiguration::potentiostatic_polynomial,
                       "polynomial that calculates the potentiostatic output for the reference electrode and the "
                       "frequency response analyser")
        .def_readwrite("galvanostatic_polynomial", &PotentiostatConfiguration::galvanostatic_polynomial,
                       "polynomial that calculates the galvanostatic output for the frequency response analyser");

    py::class_<PotConnection>(m, "PotConnection", "The connection of a potentiostat to an XBC card.")
        .def(py::init([](std::uint64_t cardIndex, std::uint64_t connectorIndex) {
                 // Both indices are unsigned, so a negative number from Python raises TypeError
                 // before this line runs. They share one type and are filled by position, so the
                 // card must stay ahead of the connector.
                 return PotConnection{cardIndex, connectorIndex};
             }),
             py::arg("card_index"), py::arg("connector_index"))
        .def_readwrite("card_index", &PotConnection::card_index,
                       "index of the card to which the potentiostat is connected")
        .def_readwrite("connector_index", &PotConnection::connector_index, "index of the connector on that card");

    // The arg_v text is what the signature shows for the default polynomial. It is not derived
    // from UserPolynomial(), so the two must be kept in step by hand. In the ordering, card 0 with
    // connector 5 comes before card 1 with connector 0, since the card decides first. For card 1
    // and connector 2 the path reads "TBX8:1:CH2~TBX8:1:ADC2".
    py::class_<Tbx8Connection>(m, "Tbx8Connection", "The settings of one channel of a TBX8 add-on card.")
        .def(py::init([](std::uint64_t cardIndex, std::uint64_t connectorIndex, const UserPolynomial& polynomial,
                         std::string dimension, std::string unit) {
                 // The polynomial comes third here, not last as in Channel. Copying it also
                 // protects the shared default object: changing the polynomial of one connection
                 // does not alter the default that the next call gets.
                 return Tbx8Connection{cardIndex, connectorIndex, polynomial, std::move(dimension), std::move(unit)};
             }),
             py::arg("card_index"), py::arg("connector_index"),
             py::arg_v("polynomial", UserPolynomial(), "UserPolynomial([0.0, 1.0])"), py::arg("dimension") = "",
             py::arg("unit") = "")
        .def_readwrite("card_index", &Tbx8Connection::card_index, "index of the TBX8 card")
        .def_readwrite("connector_index", &Tbx8Connection::connector_index, "index of the connector on the TBX8 card")
        .def_readwrite("polynomial", &Tbx8Connection::polynomial,
                       "polynomial used to calculate the DC value of the channel; it also enters the impedance "
                       "calculation")
        .def_readwrite("dimension", &Tbx8Connection::dimension,
                       "dimension of the channel; empty means the configuration builders choose one")
        .def_readwrite("unit", &Tbx8Connection::unit,
                       "unit of the channel; empty means the configuration builders choose one")
        .def(
            "__lt__", [](const Tbx8Connection& self, const Tbx8Connection& other) { return self < other; },
            "Orders by card_index, then connector_index, then polynomial, then dimension, then unit.")
        .def("getPath", &Tbx8Connection::getPath,
             "The channel's path, \"TBX8:{card}:CH{connector}~TBX8:{card}:ADC{connector}\".");
}

}  // namespace vorlan_python
