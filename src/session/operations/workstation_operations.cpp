// The workstation's identity (over the session and over plain HTTP), its protocol version, its
// status, its device settings and the WebSocket connections of its server.

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>
#include <cstdint>
#include <exception>
#include <limits>
#include <string_view>
#include <utility>

#include "json_common/json_members.hpp"
#include "json_common/logging/error_factory_json.hpp"
#include "json_common/logging/error_object_json.hpp"
#include "json_common/settings/settings_set_json.hpp"
#include "session/link_json_session.hpp"
#include "session/operations/workstation_operations.hpp"
#include "transport/http_fetcher.hpp"

namespace json = boost::json;

namespace {

using JsonMembers::objectMember;
using JsonMembers::objectValue;
using JsonMembers::view;

using ErrorFactory::incompleteJson;
using ErrorFactory::jsonMalformed;

// Both ways of reading the identity, getWorkstationInfo over the session and id over HTTP, end
// here. A record that does not convert becomes a jsonMalformed error carrying the exception's
// text, so neither caller sees the conversion throw.
std::expected<WorkstationInfo, ErrorObject> readWorkstationInfo(const json::value& workstation) {
    try {
        return json::value_to<WorkstationInfo>(workstation);
    } catch (const std::exception& e) {
        return std::unexpected(jsonMalformed(e.what()));
    }
}

// Held as 64-bit values so that assignSetting compares a JSON integer with them before anything is
// narrowed to int.
constexpr std::int64_t INT_SETTING_MIN = std::numeric_limits<int>::min();
constexpr std::int64_t INT_SETTING_MAX = std::numeric_limits<int>::max();

// One setting by the JSON kind of its value; false for kinds that make no setting. An integer that
// an INT setting cannot hold is kept whole as a DOUBLE setting instead of being cut to 32 bits.
bool assignSetting(SettingsSet& settings, std::string_view name, const json::value& value) {
    switch (value.kind()) {
        case json::kind::string:
            settings[name] = view(value.get_string());
            return true;
        case json::kind::bool_:
            settings[name] = value.get_bool();
            return true;
        case json::kind::int64: {
            const std::int64_t number = value.get_int64();
            // Both bounds still count as int: 2147483647 is stored as an INT setting, while
            // 2147483648 goes to the else branch and is stored as the double 2147483648.0.
            if (number >= INT_SETTING_MIN && number <= INT_SETTING_MAX) {
                settings[name] = static_cast<int>(number);
            } else {
                // A double holds every integer exactly only up to 2^53. Beyond that the value is
                // rounded, so 9007199254740993 is kept as 9007199254740992.
                settings[name] = static_cast<double>(number);
            }
            return true;
        }
        case json::kind::uint64: {
            const std::uint64_t number = value.get_uint64();
            // An unsigned value needs no lower check. The bound is cast to unsigned so that both
            // sides of the comparison have the same signedness.
            if (number <= static_cast<std::uint64_t>(INT_SETTING_MAX)) {
                settings[name] = static_cast<int>(number);
            } else {
                settings[name] = static_cast<double>(number);
            }
            return true;
        }
        case json::kind::double_:
            settings[name] = value.get_double();
            return true;
        // Null, arrays and objects end here. No entry is made for them, because settings[name] is
        // evaluated only in the cases above.
        default:
            return false;
    }
}

// The reason a setting was not applied: the given error object, else the unknown error.
ErrorObject failureReason(const json::object& object) {
    // Serves both a whole reply and the outcome of a single setting, since each carries its reason
    // under the same "error" member.
    if (const json::value* error = objectValue(object, "error")) return json::value_to<ErrorObject>(*error);
    return ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "an unknown error occured");
}

}  // namespace

// Failure has three layers: a reply that is not successful gives its own error, a successful one
// without a "workstation" object gives incompleteJson, and a record that does not convert gives
// jsonMalformed.
std::expected<WorkstationInfo, ErrorObject> WorkstationOperations::getWorkstationInfo(LinkJsonSession& session) {
    const json::object reply = session.sendRequest(json::object{{"do", "/id"}}, -1);
    if (!LinkJsonSession::wasSuccessful(reply)) return std::unexpected(LinkJsonSession::getError(reply));
    const json::value* workstation = objectValue(reply, "workstation");
    if (workstation == nullptr) return std::unexpected(incompleteJson());
    return readWorkstationInfo(*workstation);
}

// Asks the workstation only when the session holds no version yet. The caller gets no error from
// here: when the identity cannot be read, the result is 0, and that 0 is handed to the session's
// cache like a real version.
std::uint64_t WorkstationOperations::getDeviceProtocolVersion(LinkJsonSession& session) {
    // The test is whether a value is present, not whether it is nonzero, so a cached 0 is returned
    // as well without a new request.
    if (const std::optional<std::uint64_t> cached = session.cachedProtocolVersion()) return *cached;
    const std::expected<WorkstationInfo, ErrorObject> info = getWorkstationInfo(session);
    const std::uint64_t version = info ? info->protocol_version : 0;
    session.cacheProtocolVersion(version);
    return version;
}

// Callers meet failure in two forms: a refused or incomplete reply comes back as the unexpected
// value, while a status record that does not convert throws, unlike in getWorkstationInfo.
std::expected<WorkstationStatus, ErrorObject> WorkstationOperations::getWorkstationStatus(LinkJsonSession& session) {
    const json::object reply = session.sendRequest(json::object{{"do", "/status"}}, -1);
    if (!LinkJsonSession::wasSuccessful(reply)) return std::unexpected(LinkJsonSession::getError(reply));
    const json::value* status = objectValue(reply, "workstation_status");
    if (status == nullptr) return std::unexpected(incompleteJson());
    // A member missing or of the wrong kind leaves as the reader's conversion error.
    return json::value_to<WorkstationStatus>(*status);
}

std::expected<SettingsSet, ErrorObject> WorkstationOperations::getAllSettings(LinkJsonSession& session) {
    const json::object reply = session.sendRequest(json::object{{"do", "/settings/get"}}, -1);
    if (!LinkJsonSession::wasSuccessful(reply)) return std::unexpected(LinkJsonSession::getError(reply));
    // An empty "settings" object is a valid answer and gives an empty set; only a missing one, or
    // one of another kind, is an error.
    const json::object* given = objectMember(reply, "settings");
    if (given == nullptr) return std::unexpected(incompleteJson());
    SettingsSet settings;
    // The result of assignSetting is dropped on purpose of the loop: a member whose kind makes no
    // setting is left out, and the rest are still read.
    for (const json::key_value_pair& member : *given) assignSetting(settings, member.key(), member.value());
    return settings;
}

// The set is both input and output: its values are sent, then each entry is marked with its
// outcome. The reply is returned unjudged, so the caller still has to check whether the request as
// a whole succeeded.
json::object WorkstationOperations::updateSettings(LinkJsonSession& session, SettingsSet& settings) {
    const json::object request{{"do", "/settings/set"}, {"settings", json::value_from(settings)}};
    json::object reply = session.sendRequest(request, -1);
    // Runs for failed replies too. One without a "settings" object, such as a bare error, marks
    // every setting as not updated.
    updateSettingsVector(reply, settings);
    return reply;
}

// Walks the caller's settings rather than the reply's, so names known only to the reply add
// nothing. A setting without a readable outcome keeps its earlier flag and reason: with settings a
// and b and a reply of {"a": {"status": "SUCCESS"}}, a is marked updated and b is left untouched.
void WorkstationOperations::updateSettingsVector(const json::object& reply, SettingsSet& settings) {
    const json::object* outcomes = objectMember(reply, "settings");
    if (outcomes == nullptr) {
        // Nothing is known of any single setting: all of them share the reply's reason.
        const ErrorObject reason = failureReason(reply);
        for (auto& [name, setting] : settings) {
            setting.setSuccessfullyUpdated(false);
            // Each setting is given its own copy, because the one reason has to last for the whole
            // loop.
            setting.setUpdateFailureReason(ErrorObject(reason));
        }
        return;
    }
    for (auto& [name, setting] : settings) {
        const json::object* outcome = objectMember(*outcomes, name);
        if (outcome == nullptr) continue;
        const json::value* status = outcome->if_contains("status");
        if (status == nullptr || !status->is_string()) continue;
        // The match is exact: any other string, even "success", counts as not applied.
        const bool applied = view(status->get_string()) == "SUCCESS";
        setting.setSuccessfullyUpdated(applied);
        // An earlier reason stays after a success: it tells of an exchange that did happen.
        if (!applied) setting.setUpdateFailureReason(failureReason(*outcome));
    }
}

// Needs no session, only static helpers of its class. With no session to vet the reply, the body
// is checked here in order: fetched, parsed, an object, a string "status", success, then the
// "workstation" object.
std::expected<WorkstationInfo, ErrorObject> WorkstationOperations::id(std::string_view host, std::string_view port,
                                                                      std::chrono::milliseconds timeout,
                                                                      std::string_view localInterface) {
    std::expected<std::string, ErrorObject> body = HttpFetcher::getJson("/id", host, port, timeout, localInterface);
    if (!body) return std::unexpected(std::move(body.error()));

    boost::system::error_code ec;
    const json::value parsed = json::parse(*body, ec, {}, LinkJsonSession::incomingParseOptions());
    // Must come before the value is used: after a parse error the value is null, and the next
    // check would report a missing object instead of the parser's message.
    if (ec) return std::unexpected(jsonMalformed(ec.what()));
    const json::object* reply = parsed.if_object();
    if (reply == nullptr)
        return std::unexpected(ErrorObject(ErrorCodeEnum::JSON_OBJECT_EXPECTED, "json object expected"));
    const json::value* status = reply->if_contains("status");
    if (status == nullptr || !status->is_string()) return std::unexpected(jsonMalformed("status"));
    if (view(status->get_string()) != "SUCCESS") return std::unexpected(LinkJsonSession::getError(*reply));
    const json::value* workstation = objectValue(*reply, "workstation");
    if (workstation == nullptr) {
        // The same gap is reported as incompleteJson by getWorkstationInfo, so code that compares
        // error codes must expect both.
        return std::unexpected(ErrorObject(ErrorCodeEnum::PROPERTY_OBJECT_MISSING,
                                           "property '{0}' missing or not an object", "workstation"));
    }
    return readWorkstationInfo(*workstation);
}

std::expected<WebsocketConnectionInfo, ErrorObject> WorkstationOperations::getOwnConnectionInfo(
    LinkJsonSession& session) {
    const json::object reply = session.sendRequest(json::object{{"do", "/connection/id"}}, -1);
    if (!LinkJsonSession::wasSuccessful(reply)) return std::unexpected(LinkJsonSession::getError(reply));
    const json::value* connection = reply.if_contains("connection");
    if (connection == nullptr || !connection->is_object()) return std::unexpected(incompleteJson());
    // A record that does not convert leaves as the reader's conversion error.
    return json::value_to<WebsocketConnectionInfo>(*connection);
}

std::expected<std::vector<WebsocketConnectionInfo>, ErrorObject> WorkstationOperations::getQnsConnectionList(
    LinkJsonSession& session) {
    const json::object reply = session.sendRequest(json::object{{"do", "/connection/list"}}, -1);
    if (!LinkJsonSession::wasSuccessful(reply)) return std::unexpected(LinkJsonSession::getError(reply));
    const json::value* connections = reply.if_contains("connections");
    // A missing array is an error here, whereas an empty array gives an empty list.
    if (connections == nullptr || !connections->is_array()) return std::unexpected(incompleteJson());
    std::vector<WebsocketConnectionInfo> list;
    list.reserve(connections->get_array().size());
    for (const json::value& connection : connections->get_array()) {
        // One record that does not convert throws out of the function, and the records already
        // read are lost with it.
        list.push_back(json::value_to<WebsocketConnectionInfo>(connection));
    }
    return list;
}

// Only the connection_id of the given record is sent; its other fields have no influence. An empty
// ErrorObject means the workstation reported success.
ErrorObject WorkstationOperations::dropQnsConnection(LinkJsonSession& session,
                                                     const WebsocketConnectionInfo& connection) {
    const json::object reply =
        session.sendRequest(json::object{{"do", "/connection/drop"}, {"connection_id", connection.connection_id}}, -1);
    if (!LinkJsonSession::wasSuccessful(reply)) return LinkJsonSession::getError(reply);
    return ErrorObject{};
}
