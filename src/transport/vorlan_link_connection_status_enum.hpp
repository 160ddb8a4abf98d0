#pragma once

// What connection-status callbacks receive and what a session reports as its state.
enum class VorlanLinkConnectionStatusEnum : int {
    DISCONNECTED = 0,
    CONNECTED = 1,
};
