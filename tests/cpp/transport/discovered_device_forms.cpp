// Code written for the record's three members (address, port, recovery flag) compiles unchanged,
// warnings as errors, beside the interface the follow-up leaves through: every form below is one
// a program using the record may hold. Compiled with the transport suite and, on its own, with
// every compiler the build knows of (the api.discovered_device_forms tests); what the forms give
// is checked by DiscoveredDeviceTest.

#include "transport/discovered_device.hpp"

#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

static_assert(std::is_aggregate_v<DiscoveredDevice>);

namespace discovered_device_forms {

std::vector<DiscoveredDevice> braces() {
    DiscoveredDevice listed{"192.0.2.7", "8016", true};
    DiscoveredDevice copied = {"192.0.2.7", "8016", false};
    DiscoveredDevice twoOfThem{"192.0.2.7", "8016"};
    DiscoveredDevice parentheses("192.0.2.7", "8016", true);
    DiscoveredDevice named{.ip_address = "192.0.2.7", .port = "8016", .recovery_mode = true};
    DiscoveredDevice fewerNamed{.ip_address = "192.0.2.7", .port = "8016"};
    std::vector<DiscoveredDevice> list{{"192.0.2.7", "8016", true}, {"192.0.2.8", "8017", false}};
    list.push_back({"192.0.2.9", "8018", true});
    list.emplace_back("192.0.2.10", "8019", false);
    for (DiscoveredDevice* device : {&listed, &copied, &twoOfThem, &parentheses, &named, &fewerNamed}) {
        list.push_back(std::move(*device));
    }
    return list;
}

// The three members as a program binds them, each form's result in turn.
std::vector<std::string> bindings(DiscoveredDevice device) {
    std::vector<std::string> seen;
    auto [address, port, recovery] = device;
    static_assert(std::is_same_v<decltype(address), std::string>);
    static_assert(std::is_same_v<decltype(recovery), bool>);
    seen.insert(seen.end(), {address, port, recovery ? "true" : "false"});
    const auto& [constAddress, constPort, constRecovery] = static_cast<const DiscoveredDevice&>(device);
    static_assert(std::is_same_v<decltype(constAddress), const std::string>);
    auto& [sameAddress, samePort, sameRecovery] = device;
    samePort = "1";
    sameRecovery = !sameRecovery;
    seen.insert(seen.end(), {constAddress, constPort, constRecovery ? "true" : "false", sameAddress});
    auto&& [movedAddress, movedPort, movedRecovery] = std::move(device);
    seen.insert(seen.end(), {movedAddress, movedPort, movedRecovery ? "true" : "false"});
    const std::vector<DiscoveredDevice> found{{"192.0.2.9", "8019", false}};
    for (const auto& [foundAddress, foundPort, foundRecovery] : found) {
        seen.insert(seen.end(), {foundAddress, foundPort, foundRecovery ? "true" : "false"});
    }
    return seen;
}

}  // namespace discovered_device_forms
