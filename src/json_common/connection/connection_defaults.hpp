#pragma once
// The time limits a client starts with until its caller sets others. They sit in the lowest
// library so that the WebSocket session, the client session and the facade all start from the
// same values.

#include <chrono>

namespace ConnectionDefaults {

// The limit of the name resolution and, separately, of the TCP connect.
inline constexpr std::chrono::milliseconds CONNECTION_TIMEOUT{1500};
// How long a request waits for its reply.
inline constexpr std::chrono::milliseconds REQUEST_TIMEOUT{1000};

}  // namespace ConnectionDefaults
