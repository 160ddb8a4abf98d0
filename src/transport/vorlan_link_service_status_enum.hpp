#pragma once

// The outcome of one connect attempt of a low-level session. The low-level session never makes
// error objects; the client session turns these codes into them.
enum class VorlanLinkServiceStatusEnum : int {
    OK = 0,
    // The session already has a worker thread (an attempt is running, connected or finished).
    ALREADY_RUNNING = 1,
    // Name resolution failed or did not finish within the connection timeout.
    RESOLVE_FAILED = 2,
    // The TCP connect failed or did not finish within the connection timeout.
    CONNECT_FAILED = 3,
    // 4 is never produced.
    // The TLS library refused the server name.
    TLS_SETUP_FAILED = 5,
    // The TLS handshake failed, a refused peer certificate included.
    TLS_HANDSHAKE_FAILED = 6,
    // The upgrade failed with a status other than 401 and 409, timed out or broke off.
    WEBSOCKET_HANDSHAKE_FAILED = 7,
    // The upgrade was answered with HTTP 401.
    UNAUTHORIZED = 8,
    // The upgrade was answered with HTTP 409.
    PROTOCOL_VERSION_MISMATCH = 9,
};
