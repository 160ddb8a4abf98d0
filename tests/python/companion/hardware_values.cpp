// Hardware records the module offers no constructor for (the device tree, the adopted hardware
// settings), reference configurations made by the native builders from plain values, and the
// private network a discovery scan can run in.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "companion.hpp"
#include "hardware/hardware_info_json.hpp"
#include "hardware/hardware_settings_helper.hpp"
#include "hardware/hardware_settings_types.hpp"
#include "support/transport/test_netns.hpp"
#include "support/transport/udp_responder.hpp"

namespace py = pybind11;
namespace json = boost::json;

namespace vorlan_test_companion {

namespace {

// (card, connector, coefficients, dimension, unit)
using PlainConnection = std::tuple<std::uint64_t, std::uint64_t, std::vector<double>, std::string, std::string>;
// (numerator, denominator, name)
using PlainImpedance = std::tuple<PlainConnection, PlainConnection, std::string>;

Tbx8Connection connectionFrom(const PlainConnection& plain) {
    const auto& [card, connector, coefficients, dimension, unit] = plain;
    return Tbx8Connection{card, connector, UserPolynomial(coefficients), dimension, unit};
}

std::vector<Tbx8Connection> connectionsFrom(const py::sequence& items) {
    std::vector<Tbx8Connection> connections;
    for (const py::handle item : items) connections.push_back(connectionFrom(item.cast<PlainConnection>()));
    return connections;
}

std::vector<Tbx8ImpedanceConfiguration> impedancesFrom(const py::sequence& items) {
    std::vector<Tbx8ImpedanceConfiguration> impedances;
    for (const py::handle item : items) {
        const auto [numerator, denominator, name] = item.cast<PlainImpedance>();
        impedances.push_back({connectionFrom(numerator), connectionFrom(denominator), name});
    }
    return impedances;
}

// The native builder `builder` for the potentiostat `pot`: None the main one, a text a serial
// number, a (card, connector) pair a slot; `items` plain connections or plain impedances.
UserHardwareSettings nativeConfig(const std::string& builder, const py::object& pot, const py::sequence& items) {
    using H = HardwareSettingsHelper;
    const bool main = pot.is_none();
    const bool bySlot = py::isinstance<py::tuple>(pot);
    const std::string serial = main || bySlot ? std::string() : pot.cast<std::string>();
    PotConnection slot;
    if (bySlot) std::tie(slot.card_index, slot.connector_index) = pot.cast<std::tuple<std::uint64_t, std::uint64_t>>();

    if (builder == "plain") {
        if (main) return H::getConfigForMainPotentiostat();
        return bySlot ? H::getConfigForPotentiostat(slot) : H::getConfigForPotentiostat(serial);
    }
    if (builder == "sync_voltage") {
        const auto connections = connectionsFrom(items);
        if (main) return H::getConfigForMainWithSyncVoltageChannel(connections);
        return bySlot ? H::getConfigForPotentiostatWithSyncVoltageChannel(slot, connections)
                      : H::getConfigForPotentiostatWithSyncVoltageChannel(serial, connections);
    }
    if (builder == "sync_current") {
        const auto connections = connectionsFrom(items);
        if (main) return H::getConfigForMainWithSyncCurrentChannel(connections);
        return bySlot ? H::getConfigForPotentiostatWithSyncCurrentChannel(slot, connections)
                      : H::getConfigForPotentiostatWithSyncCurrentChannel(serial, connections);
    }
    if (builder == "sync_impedance") {
        const auto impedances = impedancesFrom(items);
        if (main) return H::getConfigForMainWithSyncChannelImpedance(impedances);
        return bySlot ? H::getConfigForPotentiostatWithSyncChannelImpedance(slot, impedances)
                      : H::getConfigForPotentiostatWithSyncChannelImpedance(serial, impedances);
    }
    throw py::value_error("no native builder named " + builder);
}

const std::string CLIENT_ADDRESS = "10.213.7.1";
const std::string RESPONDER_ADDRESS = "10.213.7.2";
const std::string HOST_NAME = "vl-test-host";

// A client side and a responder side joined by one link, a discovery responder on the latter.
class DiscoveryNetwork {
public:
    explicit DiscoveryNetwork(std::unique_ptr<TestNetns::TestNetwork> network) : network_(std::move(network)) {}

    std::string start(std::vector<py::bytes> answers) {
        std::vector<std::string> datagrams;
        for (const py::bytes& answer : answers) datagrams.push_back(answer.cast<std::string>());
        py::gil_scoped_release release;
        auto responder = UdpResponder::start(network_->responderSide(), std::move(datagrams));
        if (!responder) return responder.error();
        responder_ = std::move(*responder);
        return {};
    }

    // Moves the calling thread to the client side, its host name resolving to the client's
    // address; "" or why not.
    std::string enterClientSide() const {
        TestNetns::IsolatedHost host;
        host.networkNamespace = network_->clientSide();
        host.hostName = HOST_NAME;
        host.hostsFile = "127.0.0.1 localhost\n" + CLIENT_ADDRESS + " " + HOST_NAME + "\n";
        auto entered = TestNetns::detail::isolateThisThread(host);
        return entered ? std::string() : entered.error();
    }

    bool waitForProbes(std::size_t count, double seconds) const {
        py::gil_scoped_release release;
        return responder_ &&
               responder_->waitForProbes(count, std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000.0)));
    }

    void close() {
        py::gil_scoped_release release;
        responder_.reset();
        network_.reset();
    }

private:
    std::unique_ptr<TestNetns::TestNetwork> network_;
    std::unique_ptr<UdpResponder> responder_;
};

}  // namespace

void addHardwareValues(py::module_& m) {
    m.def("hardware_info_from_json",
          [](const std::string& text) { return json::value_to<HardwareInfo>(json::parse(text)); });
    m.def("hardware_settings", [](std::vector<Channel> sync, std::vector<ImpedanceConfiguration> impedances,
                                  std::vector<Channel> async, std::vector<PotentiostatConfiguration> potentiostats) {
        return HardwareSettings{std::move(sync), std::move(impedances), std::move(async), std::move(potentiostats)};
    });
    m.def("native_config", &nativeConfig, py::arg("builder"), py::arg("pot"), py::arg("items"));
    m.def("user_hardware_settings_equal",
          [](const UserHardwareSettings& a, const UserHardwareSettings& b) { return a == b; });

    py::class_<DiscoveryNetwork>(m, "DiscoveryNetwork")
        .def_property_readonly_static("responder_address", [](const py::object&) { return RESPONDER_ADDRESS; })
        .def("start", &DiscoveryNetwork::start, py::arg("answers"))
        .def("enter_client_side", &DiscoveryNetwork::enterClientSide)
        .def("wait_for_probes", &DiscoveryNetwork::waitForProbes, py::arg("count"), py::arg("seconds"))
        .def("close", &DiscoveryNetwork::close);
    // A private network for discovery scans, or the reason there is none (not root, no `ip`).
    m.def("discovery_network", []() -> std::tuple<std::unique_ptr<DiscoveryNetwork>, std::string> {
        py::gil_scoped_release release;
        auto network = TestNetns::TestNetwork::create();
        if (!network) return {nullptr, network.error()};
        if (auto linked = (*network)->addLink(CLIENT_ADDRESS + "/24", RESPONDER_ADDRESS + "/24"); !linked) {
            return {nullptr, linked.error()};
        }
        return {std::make_unique<DiscoveryNetwork>(std::move(*network)), std::string()};
    });
    // Moves the calling thread into a namespace of its own with nothing but loopback; "" or why not.
    m.def("enter_loopback_only_host", []() {
        TestNetns::IsolatedHost host;
        host.hostName = HOST_NAME;
        host.hostsFile = "127.0.0.1 localhost " + HOST_NAME + "\n";
        auto entered = TestNetns::detail::isolateThisThread(host);
        return entered ? std::string() : entered.error();
    });
}

}  // namespace vorlan_test_companion
