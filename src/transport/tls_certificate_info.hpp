#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// One certificate of the chain a workstation presented, as the TLS policy read it.
struct TlsCertificateInfo {
    // Names in RFC 2253 form.
    std::string subject_dn;
    std::string issuer_dn;
    // Raw bytes of the subject's first commonName; empty when there is none.
    std::string common_name;
    // notBefore and notAfter as UTC time points; the epoch when a date cannot be read, the time
    // point's minimum or maximum when a date lies outside what it can hold.
    std::chrono::system_clock::time_point valid_from{};
    std::chrono::system_clock::time_point valid_until{};
    // notAfter lay before (or at) the time of the examination.
    bool is_expired = false;
    // Uppercase hexadecimal; empty when the serial cannot be converted.
    std::string serial_number;
    // SHA-256 of the DER form: 32 uppercase hexadecimal byte pairs joined by ':'.
    std::string sha256_fingerprint;
    // "RSA", "EC", ... or "Unknown (<id>)"; empty when the public key cannot be read.
    std::string public_key_type;
    std::int32_t public_key_bits = 0;
    // The DNS names among the subject alternative names, raw bytes, in extension order.
    std::vector<std::string> sans;
    std::string pem_string;
};
