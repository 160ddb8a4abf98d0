#pragma once

#include <cstdint>

// Bits of the connection flag word that a client hands to its session. They are combined with `|`
// and travel as one unsigned word, so they are plain constants rather than an enumeration.
struct VorlanLinkConnectionFlags {
    static constexpr std::uint32_t NONE = 0;
    // Make TLS sessions instead of plain TCP ones.
    static constexpr std::uint32_t USE_SSL = 1;
    // No peer verification at all: the verify mode is none and no verification callback is installed.
    static constexpr std::uint32_t SKIP_SSL_CERT_VALIDATION = 2;
    // Skip the host-name check of the server certificate.
    static constexpr std::uint32_t SKIP_SSL_HOSTNAME_MATCHING = 4;
    // Do not load the operating system's default CA locations.
    static constexpr std::uint32_t SSL_DO_NOT_USE_SYSTEM_CAS = 8;
    // Leave the protocol-version header out of the upgrade request.
    static constexpr std::uint32_t IGNORE_PROTOCOL_MISMATCH = 16;
    // Check the server certificate against the configured certificate host name.
    static constexpr std::uint32_t SSL_VERIFY_CUSTOM_HOSTNAME = 32;
};
