// Finding the workstations on the local network: a broadcast probe on every local interface, and
// the address and port of every device that answered.

#include <pybind11/chrono.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <memory>
#include <string>

#include "registrations.hpp"
#include "runtime/interpreter_gate.hpp"
#include "runtime/signal_watch.hpp"
#include "transport/auto_discovery.hpp"
#include "transport/discovered_device.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

// Port is kept as text, so it goes into the result without conversion, and the flag is spelled the
// way Python prints a bool. The interface name is not part of the text: two records with the same
// address, port and mode print alike even if their answers came in on different interfaces.
std::string representation(const DiscoveredDevice& device) {
    return "DiscoveredDevice(ip_address='" + device.ip_address + "', port='" + device.port +
           "', recovery_mode=" + (device.recovery_mode ? "True" : "False") + ")";
}

}  // namespace

void init_auto_discovery(py::module_& m) {
    // No constructor is bound and every attribute is read-only, so Python can receive these
    // records but neither build nor change them. The url attribute is computed by a method call at
    // each read.
    py::class_<DiscoveredDevice>(
        m, "DiscoveredDevice",
        "The network location of a device found by AutoDiscovery: only its address and port, and the local "
        "interface its answer came in on. To read its serial number, model or firmware, pass address and port to a "
        "VorlanLink (with the interface through set_destination_host, which also reaches a device behind the "
        "second of two link-local adapters) and call its id method.")
        .def_readonly("ip_address", &DiscoveredDevice::ip_address, "the IPv4 address of the device")
        .def_readonly("port", &DiscoveredDevice::port, "the port the device listens on, as decimal text")
        .def_readonly("recovery_mode", &DiscoveredDevice::recovery_mode, "True when the device is in recovery mode")
        .def_readonly("interface_name", &DiscoveredDevice::interface_name,
                      "the local network interface the answer came in on, e.g. 'eth1'; pass it to "
                      "VorlanLink.set_destination_host so that connect and id leave through it")
        .def_property_readonly("url", &DiscoveredDevice::url, "address and port in \"ip:port\" notation")
        .def("__repr__", &representation);

    py::class_<AutoDiscovery>(
        m, "AutoDiscovery",
        "Discovers devices on the local network by broadcasting a discovery request on every local network "
        "interface that is up and has an IPv4 address; reachable devices answer with their address and port.")
        .def(py::init([](std::chrono::milliseconds discoveryTimeout) {
                 // The chrono conversion accepts a datetime.timedelta or a float in seconds, so
                 // 1.5 arrives here as 1500 ms. The timeout is given only at construction:
                 // discover takes none, and no setter is bound, so another waiting time needs
                 // another AutoDiscovery object. The unique_ptr matches the default holder of the
                 // class, which makes the Python object the owner.
                 return std::make_unique<AutoDiscovery>(discoveryTimeout);
             }),
             py::arg("discovery_timeout") = std::chrono::milliseconds(3000),
             "discovery_timeout: how long to listen for the devices' answers.")
        // Waits for the whole timeout without touching Python, so other threads run meanwhile; the
        // records are turned into Python objects after the lock is back.
        .def(
            "discover", [](const AutoDiscovery& self) { return callWatched([&] { return self.discover(); }); },
            "Broadcasts the discovery request, collects the answers until the timeout has passed and returns one "
            "DiscoveredDevice per device that answered. Each holds only address and port; for serial number, "
            "model or firmware pass them to a VorlanLink and call its id method.");
}

}  // namespace vorlan_python
