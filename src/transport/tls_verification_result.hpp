#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "transport/tls_certificate_info.hpp"

// The outcome of the last peer verification of a TLS session.
struct TlsVerificationResult {
    // Said of a result before any certificate was examined: never connected, verification
    // switched off, or a handshake that broke off before the server's certificate arrived. Such
    // a result must not claim a trust nobody checked.
    static constexpr std::string_view NOT_VERIFIED_MESSAGE = "certificate was not verified";

    // True when no verification failure remains: chain and host name were accepted, or the
    // fingerprint allow-list accepted the server certificate.
    bool trusted_by_system = false;
    // Depth (0 = server certificate), OpenSSL verification error code (50 for a host-name
    // mismatch) and text of the first failure; 0, 0 and empty when none remains.
    std::int32_t error_depth = 0;
    std::int32_t openssl_error_code = 0;
    std::string error_message{NOT_VERIFIED_MESSAGE};
    // The chain as it was built, server certificate first.
    std::vector<TlsCertificateInfo> chain;

    static TlsVerificationResult notVerified() { return TlsVerificationResult{}; }
};
