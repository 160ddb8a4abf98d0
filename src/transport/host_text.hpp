#pragma once
// The host and port texts a caller gives for a connection, on their way into a name lookup, a
// request's Host header and the TLS server name. The system's lookup and the numeric check read
// such a text as a C string, only up to its first zero, while the header takes the whole text:
// "127.0.0.1\0\r\nX-Injected: yes" would reach 127.0.0.1 with a line of the caller's own added to
// the request. A line break, or any other control character, has no place in a host name, an
// address or a port either. So every way a host text enters a lookup refuses such a text first,
// and nothing is looked up, connected or sent.

#include <optional>
#include <string>
#include <string_view>

#include "json_common/logging/error_object.hpp"

namespace HostText {

// The reason every refusal gives.
inline constexpr std::string_view CONTROL_CHARACTER_REASON =
    "a host name or port must not contain a zero character, a line break or any other control character";

// True for a zero, CR, LF, any other character below a space, and DEL. A space and bytes above
// ASCII stay: a name the local network announces may hold them, and none of them ends a line.
bool isRefusedCharacter(char c) noexcept;

// The text as any reader of a message can print it whole: each refused character shown as an
// escape ("\0", "\r", "\n", "\t", or "\x" and two hex digits), everything else as it is.
std::string shown(std::string_view text);

// CONNECTION_DNS_ERROR "dns error: {0}" naming host and port (shown) and CONTROL_CHARACTER_REASON
// when either holds a refused character; nothing for any other texts.
std::optional<ErrorObject> refuse(std::string_view host, std::string_view port);

}  // namespace HostText
