#pragma once
// The workstation's identity, protocol version, status and device settings, and the WebSocket
// connections of its server: each a request over the session's public interface, its reply read
// into the record it names.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "json_common/configuration/device/workstation_info_json.hpp"
#include "json_common/configuration/device/workstation_status_json.hpp"
#include "json_common/connection/websocket_connection_info_json.hpp"
#include "json_common/logging/error_object.hpp"
#include "json_common/settings/settings_set.hpp"

class LinkJsonSession;

namespace WorkstationOperations {

std::expected<WorkstationInfo, ErrorObject> getWorkstationInfo(LinkJsonSession& session);
// Asked once per connection and then answered from the session's cache; 0 when it cannot be learnt.
std::uint64_t getDeviceProtocolVersion(LinkJsonSession& session);
std::expected<WorkstationStatus, ErrorObject> getWorkstationStatus(LinkJsonSession& session);
std::expected<SettingsSet, ErrorObject> getAllSettings(LinkJsonSession& session);
boost::json::object updateSettings(LinkJsonSession& session, SettingsSet& settings);
// Writes the outcome of each setting in `reply` into `settings`.
void updateSettingsVector(const boost::json::object& reply, SettingsSet& settings);
// The identity over plain HTTP, without a session, leaving through `localInterface` when it is not
// empty.
std::expected<WorkstationInfo, ErrorObject> id(std::string_view host, std::string_view port,
                                               std::chrono::milliseconds timeout, std::string_view localInterface);

std::expected<WebsocketConnectionInfo, ErrorObject> getOwnConnectionInfo(LinkJsonSession& session);
std::expected<std::vector<WebsocketConnectionInfo>, ErrorObject> getQnsConnectionList(LinkJsonSession& session);
ErrorObject dropQnsConnection(LinkJsonSession& session, const WebsocketConnectionInfo& connection);

}  // namespace WorkstationOperations
