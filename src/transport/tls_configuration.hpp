#pragma once

#include <string>
#include <vector>

// The caller's trust settings for TLS sessions. Nothing is checked or loaded when the record is
// built; the TLS policy applies it when a session is set up.
struct TlsConfiguration {
    // Paths of files holding trusted CA certificates in PEM form.
    std::vector<std::string> trusted_ca_files;
    // Trusted CA certificates as PEM text; one entry may hold several concatenated certificates.
    std::vector<std::string> trusted_ca_certificates;
    // SHA-256 fingerprints (uppercase hexadecimal byte pairs joined by ':') of server certificates
    // that are accepted whatever the chain and host-name checks say.
    std::vector<std::string> trusted_cert_fingerprints;
    // The name the server certificate is checked against under SSL_VERIFY_CUSTOM_HOSTNAME.
    std::string certificate_hostname;
};
