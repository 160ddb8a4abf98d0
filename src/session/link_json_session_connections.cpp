// The WebSocket connections of the workstation's server: our own, all of them, and dropping one.

#include <boost/json/value.hpp>
#include <boost/json/value_to.hpp>
#include <string_view>

#include "json_common/logging/error_factory_json.hpp"
#include "session/link_json_session.hpp"

namespace json = boost::json;

namespace {

using ErrorFactory::incompleteJson;

}  // namespace

// Failure reaches the caller in two ways: a refused or incomplete reply comes back as the
// unexpected value, while a record that does not convert throws, so checking the result alone does
// not cover both.
std::expected<WebsocketConnectionInfo, ErrorObject> LinkJsonSession::getOwnConnectionInfo() {
    const json::object reply = sendRequest(json::object{{"do", "/connection/id"}}, -1);
    if (!wasSuccessful(reply)) return std::unexpected(getError(reply));
    const json::value* connection = reply.if_contains("connection");
    if (connection == nullptr || !connection->is_object()) return std::unexpected(incompleteJson());
    // A record that does not convert leaves as the reader's conversion error.
    return json::value_to<WebsocketConnectionInfo>(*connection);
}

// An empty array in the reply gives an empty list, not an error; the entries keep the order of the
// reply.
std::expected<std::vector<WebsocketConnectionInfo>, ErrorObject> LinkJsonSession::getQnsConnectionList() {
    const json::object reply = sendRequest(json::object{{"do", "/connection/list"}}, -1);
    if (!wasSuccessful(reply)) return std::unexpected(getError(reply));
    const json::value* connections = reply.if_contains("connections");
    if (connections == nullptr || !connections->is_array()) return std::unexpected(incompleteJson());
    std::vector<WebsocketConnectionInfo> list;
    // get_array does not check the kind itself, so it relies on the is_array test above.
    list.reserve(connections->get_array().size());
    for (const json::value& connection : connections->get_array()) {
        // One record that fails to convert throws out of the loop, and the entries already read
        // are lost with it.
        list.push_back(json::value_to<WebsocketConnectionInfo>(connection));
    }
    return list;
}

// Only connection_id goes into the request, so the other fields of the record may be out of date.
ErrorObject LinkJsonSession::dropQnsConnection(const WebsocketConnectionInfo& connection) {
    const json::object reply =
        sendRequest(json::object{{"do", "/connection/drop"}, {"connection_id", connection.connection_id}}, -1);
    if (!wasSuccessful(reply)) return getError(reply);
    // A default-constructed ErrorObject reports success.
    return ErrorObject{};
}
