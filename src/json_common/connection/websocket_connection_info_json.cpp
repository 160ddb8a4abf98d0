/*
 * Reads one connection record strictly. The reader checks for an object and then fetches the
 * members one after another through small typed helpers, which share one lookup for required keys.
 * The first failure leaves by exception, so no partly filled record is returned.
 */
#include "json_common/connection/websocket_connection_info_json.hpp"

#include <boost/json/error.hpp>
#include <boost/system/system_error.hpp>
#include <limits>
#include <string_view>

#include "json_common/json_numbers.hpp"

namespace json = boost::json;

namespace {

[[noreturn]] void raise(json::error e) {
    boost::system::error_code ec = e;
    throw boost::system::system_error(ec);
}

// The reference points into the object and lives no longer than it. A key present with null counts
// as found, so it fails later with the helper's type error instead of size_mismatch.
const json::value& required(const json::object& object, std::string_view key) {
    const json::value* found = object.if_contains(key);
    if (found == nullptr) raise(json::error::size_mismatch);
    return *found;
}

std::string text(const json::object& object, std::string_view key) {
    const json::string* s = required(object, key).if_string();
    if (s == nullptr) raise(json::error::not_string);
    // Copying by length keeps a zero character inside the text.
    return std::string(s->data(), s->size());
}

// Through the exact 64-bit reading first: a NaN or out-of-range double from the wire must never
// reach a cast to int.
std::int32_t port(const json::object& object, std::string_view key) {
    boost::system::error_code ec;
    const std::int64_t wide = JsonNumbers::toInt64(required(object, key), ec);
    if (ec) throw boost::system::system_error(ec);
    // The cast below needs this range check: 3000000000 is an exact 64-bit integer but exceeds
    // 2147483647, so it is refused with not_exact rather than wrapped.
    if (wide < std::numeric_limits<std::int32_t>::min() || wide > std::numeric_limits<std::int32_t>::max())
        raise(json::error::not_exact);
    return static_cast<std::int32_t>(wide);
}

bool flag(const json::object& object, std::string_view key) {
    const bool* b = required(object, key).if_bool();
    if (b == nullptr) raise(json::error::not_bool);
    return *b;
}

}  // namespace

WebsocketConnectionInfo tag_invoke(json::value_to_tag<WebsocketConnectionInfo>, const json::value& in) {
    const json::object* object = in.if_object();
    if (object == nullptr) raise(json::error::not_object);
    WebsocketConnectionInfo info;
    // The order of these reads decides which error is reported when several members are bad.
    info.connection_id = text(*object, "connection_id");
    info.connected_since = text(*object, "connected_since");
    info.remote_addr = text(*object, "remote_addr");
    info.remote_port = port(*object, "remote_port");
    info.target = text(*object, "target");
    info.user_agent = text(*object, "user_agent");
    info.using_tls = flag(*object, "using_tls");
    return info;
}
