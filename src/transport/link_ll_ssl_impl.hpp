#pragma once

#include <openssl/x509.h>

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/verify_context.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transport/abstract_link_ll_ssl_impl.hpp"
#include "transport/tls_certificate_info.hpp"
#include "transport/tls_configuration.hpp"
#include "transport/tls_verification_result.hpp"

// The TLS policy of one TLS session: owns the client context its stream is built on, applies the
// caller's trust settings and decides during the handshake whether the workstation's chain and
// host name are acceptable. Trust comes from the system's and the configured CAs (OpenSSL's chain
// verification), a host-name check of the server certificate, and a SHA-256 fingerprint
// allow-list that accepts a server certificate whatever the other two say.
//
// Diagnostics go to standard error with the prefix "SSL: "; nothing here fails for a bad trust
// setting, which shows up as a failed verification at handshake time instead.
//
// No locks: configured on the owner's thread before the connect, used on the session's worker
// thread during the handshake, read by the owner after the attempt's result was delivered.
class LinkLlSslImpl : public AbstractLinkLlSslImpl {
public:
    // `flags` is the owning session's flag word; it is read at every decision and must outlive
    // every handshake. Throws only when no client context can be made at all.
    explicit LinkLlSslImpl(const std::uint32_t& flags);

    // Applies the configuration and reports each entry it cannot use on standard error.
    void setTlsConfiguration(const TlsConfiguration& configuration) override;
    // The same for a configuration whose entries checkTlsConfiguration has reported already, when it
    // was set: nothing is said again at each connect.
    void applyCheckedConfiguration(const TlsConfiguration& configuration);
    // Reports on standard error, as setTlsConfiguration does, each entry of the configuration that
    // a connect could not use: a fingerprint that is no SHA-256 fingerprint, a CA file that cannot
    // be read or holds no certificate, a PEM text that is no certificate. Changes nothing.
    static void checkTlsConfiguration(const TlsConfiguration& configuration);
    const TlsVerificationResult& getLastVerifictionResult() const override { return lastResult_; }

    boost::asio::ssl::context& getSslContext() { return context_; }

    // Right before a handshake: forgets the previous failure and the previous result, so a
    // handshake that never reaches the server certificate reports "not verified".
    void beginPeerVerification();
    // Right after a successful handshake. OpenSSL reports some chain failures (name constraints
    // of an issuer, for instance) only after the server certificate's last callback, where they
    // could no longer stop the handshake. False when such a failure remains and the server
    // certificate is not allow-listed; the result then says so.
    bool finishPeerVerification();
    // The name the server certificate is checked against and the session sends as server name.
    std::string resolveVerificationHostname(const std::string& host) const;
    // The stream's verification callback; OpenSSL calls it per certificate, ending at depth 0.
    bool verifyCallback(bool preverified, boost::asio::ssl::verify_context& context, const std::string& host);

    // SHA-256 of the DER form as 32 uppercase hexadecimal pairs joined by ':'; empty on failure.
    static std::string computeCertFingerprint(X509* certificate);
    // An allow-list entry in the form computeCertFingerprint gives, from any usual spelling of a
    // SHA-256 fingerprint: either case, the pairs joined by ':' or by nothing (as hashlib's
    // hexdigest prints it), blanks around it ignored. Nothing for anything else.
    static std::optional<std::string> canonicalFingerprint(std::string_view entry);
    static TlsCertificateInfo extractCertDetails(X509* certificate);

private:
    struct FirstFailure {
        bool failed = false;
        std::int32_t depth = 0;
        std::int32_t errorCode = 0;
        std::string message;
    };

    // Told the line that says why an entry cannot be used.
    using Unusable = std::function<void(const std::string&)>;

    void apply(const TlsConfiguration& configuration, const Unusable& unusable);
    // The configuration's usable fingerprints, spelt as computeCertFingerprint spells them.
    static std::vector<std::string> allowList(const TlsConfiguration& configuration, const Unusable& unusable);
    // Loads the configuration's CA files and PEM texts into `context`, in order.
    static void loadTrustEntries(boost::asio::ssl::context& context, const TlsConfiguration& configuration,
                                 const Unusable& unusable);
    bool isAllowListed(const std::string& fingerprint) const;

    boost::asio::ssl::context context_;
    const std::uint32_t& flags_;
    TlsConfiguration configuration_;
    // The configuration's allow-list, each entry spelt as computeCertFingerprint spells it.
    std::vector<std::string> allowedFingerprints_;
    FirstFailure firstFailure_;
    TlsVerificationResult lastResult_;
};
