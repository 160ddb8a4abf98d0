#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Certificates made in memory at test time: CAs (with name constraints on demand), intermediates,
// server certificates with DNS and IP names, expired, self-signed and far-future ones. The
// repository holds no certificate files; tests that need a path write one into a TestTempDir.

enum class TestKeyKind { EC_P256, RSA, ED25519 };

struct CertificateSpec {
    std::string commonName = "localhost";
    std::string organization = "Vorlan Test";
    std::vector<std::string> dnsNames;
    std::vector<std::string> ipAddresses;
    // Validity relative to now, unless a fixed time is given as ASN.1 text ("YYYYMMDDHHMMSSZ").
    std::chrono::seconds notBeforeOffset{-std::chrono::hours(1)};
    std::chrono::seconds notAfterOffset{std::chrono::hours(24 * 30)};
    std::string notBefore;
    std::string notAfter;
    bool isCa = false;
    // Name constraints of a CA: permitted DNS subtrees.
    std::vector<std::string> permittedDnsSubtrees;
    TestKeyKind key = TestKeyKind::EC_P256;
    int rsaBits = 2048;
    std::int64_t serial = 1;
};

// One certificate with its private key; cheap to copy (shared OpenSSL objects).
class TestCertificate {
public:
    X509* x509() const { return certificate_.get(); }
    EVP_PKEY* privateKey() const { return key_.get(); }
    std::string certificatePem() const;
    std::string privateKeyPem() const;
    // SHA-256 fingerprint in the allow-list form, computed by OpenSSL's own hex formatter.
    std::string fingerprint() const;

private:
    friend class CertificateFactory;
    std::shared_ptr<X509> certificate_;
    std::shared_ptr<EVP_PKEY> key_;
};

// What a TLS listener presents: the PEM chain (server certificate first) and its key.
struct TlsServerIdentity {
    std::string certificateChainPem;
    std::string privateKeyPem;
};

class CertificateFactory {
public:
    // Signed by `issuer`, or self-signed without one.
    static TestCertificate make(const CertificateSpec& spec, const TestCertificate* issuer = nullptr);

    static TestCertificate makeCa(const std::string& commonName = "Vorlan Test CA",
                                  std::vector<std::string> permittedDnsSubtrees = {});
    static TestCertificate makeIntermediate(const TestCertificate& issuer,
                                            const std::string& commonName = "Vorlan Test Intermediate",
                                            std::vector<std::string> dnsNames = {});
    // A server certificate for "localhost" and 127.0.0.1 unless other names are given.
    static TestCertificate makeServer(const TestCertificate& issuer, std::vector<std::string> dnsNames = {"localhost"},
                                      std::vector<std::string> ipAddresses = {"127.0.0.1"});
    static TestCertificate makeExpiredServer(const TestCertificate& issuer);
    static TestCertificate makeSelfSignedServer(std::vector<std::string> dnsNames = {"localhost"},
                                                std::vector<std::string> ipAddresses = {"127.0.0.1"});
    // Valid until 9999-12-31 23:59:59 UTC, the customary "never expires".
    static TestCertificate makeNeverExpiringServer(const TestCertificate& issuer);

    // The server certificate followed by the given issuers.
    static TlsServerIdentity identity(const TestCertificate& server, const std::vector<TestCertificate>& issuers = {});
};

// A directory under the system's temporary folder, removed with everything in it.
class TestTempDir {
public:
    TestTempDir();
    ~TestTempDir();
    TestTempDir(const TestTempDir&) = delete;
    TestTempDir& operator=(const TestTempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes `content` to a file of that name in the directory and returns its path.
    std::filesystem::path write(const std::string& name, const std::string& content) const;

private:
    std::filesystem::path path_;
};
