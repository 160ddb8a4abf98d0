#pragma once

#include "transport/tls_configuration.hpp"
#include "transport/tls_verification_result.hpp"

// The part of a TLS session's policy that its owner uses: trust settings in before a connect,
// the verification result out after it.
class AbstractLinkLlSslImpl {
public:
    virtual ~AbstractLinkLlSslImpl() = default;
    // Copies the trust settings and loads its CA files and certificates; takes effect at the next
    // handshake. Never fails: settings that cannot be applied are reported on standard error.
    virtual void setTlsConfiguration(const TlsConfiguration& configuration) = 0;
    // The result of the last peer verification. Read after the connect attempt has finished.
    virtual const TlsVerificationResult& getLastVerifictionResult() const = 0;
};
