/*
 * Builds X.509 certificates and their keys in memory with OpenSSL, and provides a temporary
 * directory for tests that need files. The preset makers fill a CertificateSpec and pass it to
 * make, which generates a fresh key, fills in the certificate, adds the extensions and signs last,
 * with the issuer's key or its own. A chain is therefore built from the root down, since an issuer
 * must be complete before it can sign. identity then turns the finished objects into the PEM texts
 * a TLS listener needs. A failed check throws std::runtime_error, which ends the setup at that
 * step.
 */
#include "support/transport/certificate_factory.hpp"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace {

// OpenSSL calls report success differently (1, a positive size, a non-null pointer), so each
// caller makes the comparison itself and passes only the outcome.
void check(bool ok, std::string_view what) {
    if (!ok) {
        throw std::runtime_error("certificate factory: " + std::string(what) + " failed");
    }
}

// rsaBits counts for RSA alone. A failed generation leaves the pointer null and throws before the
// shared_ptr takes ownership.
std::shared_ptr<EVP_PKEY> generateKey(const CertificateSpec& spec) {
    EVP_PKEY* key = nullptr;
    switch (spec.key) {
        case TestKeyKind::EC_P256:
            key = EVP_EC_gen("P-256");
            break;
        case TestKeyKind::RSA:
            key = EVP_RSA_gen(static_cast<unsigned>(spec.rsaBits));
            break;
        case TestKeyKind::ED25519:
            key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
            break;
    }
    check(key != nullptr, "key generation");
    return std::shared_ptr<EVP_PKEY>(key, &EVP_PKEY_free);
}

// A non-empty `fixed` wins and `offset` is then ignored; otherwise the offset is added to the
// current time, so a negative one lies in the past.
void setTime(ASN1_TIME* field, const std::string& fixed, std::chrono::seconds offset) {
    if (!fixed.empty()) {
        check(ASN1_TIME_set_string_X509(field, fixed.c_str()) == 1, "fixed validity time");
    } else {
        check(X509_gmtime_adj(field, static_cast<long>(offset.count())) != nullptr, "relative validity time");
    }
}

// `value` uses OpenSSL's configuration syntax, where a leading "critical," marks the extension
// critical.
void addExtension(X509* certificate, X509V3_CTX* context, int nid, const std::string& value) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, context, nid, value.c_str());
    check(extension != nullptr, "extension " + value);
    const int added = X509_add_ext(certificate, extension, -1);
    // X509_add_ext stores a copy, so this one is freed in either case, and before the check, which
    // may throw.
    X509_EXTENSION_free(extension);
    check(added == 1, "adding extension " + value);
}

// The prefix is repeated for each item: {"a", "b"} with "DNS:" gives "DNS:a,DNS:b". An empty list
// gives an empty string, which make takes as "no such names".
std::string joined(const std::vector<std::string>& items, std::string_view prefix) {
    std::string text;
    for (const auto& item : items) {
        if (!text.empty()) {
            text += ',';
        }
        text += prefix;
        text += item;
    }
    return text;
}

// The BIO keeps ownership of its buffer, which has no terminating zero, so the text is copied out
// by size.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

std::string TestCertificate::certificatePem() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    check(PEM_write_bio_X509(bio.get(), certificate_.get()) == 1, "certificate PEM");
    return bioText(bio.get());
}

std::string TestCertificate::privateKeyPem() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    // No cipher and no passphrase are given, so the key is written unencrypted.
    check(PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    return bioText(bio.get());
}

std::string TestCertificate::fingerprint() const {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    check(X509_digest(certificate_.get(), EVP_sha256(), digest, &length) == 1, "digest");
    // Gives upper-case hex pairs separated by colons, 95 characters for the 32 bytes of SHA-256,
    // in memory that OPENSSL_free must release.
    char* hex = OPENSSL_buf2hexstr(digest, static_cast<long>(length));
    check(hex != nullptr, "hex form");
    std::string text(hex);
    OPENSSL_free(hex);
    return text;
}

TestCertificate CertificateFactory::make(const CertificateSpec& spec, const TestCertificate* issuer) {
    TestCertificate made;
    made.key_ = generateKey(spec);
    made.certificate_ = std::shared_ptr<X509>(X509_new(), &X509_free);
    X509* certificate = made.certificate_.get();
    check(certificate != nullptr, "X509_new");
    check(X509_set_version(certificate, X509_VERSION_3) == 1, "version");
    check(ASN1_INTEGER_set_int64(X509_get_serialNumber(certificate), spec.serial) == 1, "serial");
    setTime(X509_getm_notBefore(certificate), spec.notBefore, spec.notBeforeOffset);
    setTime(X509_getm_notAfter(certificate), spec.notAfter, spec.notAfterOffset);
    check(X509_set_pubkey(certificate, made.key_.get()) == 1, "public key");

    // This points into the certificate itself, so the entries added below need no setting back.
    // They must be in place before the issuer name is set: a self-signed certificate copies its
    // issuer name from this very subject.
    X509_NAME* subject = X509_get_subject_name(certificate);
    if (!spec.organization.empty()) {
        X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(spec.organization.c_str()), -1, -1, 0);
    }
    if (!spec.commonName.empty()) {
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(spec.commonName.c_str()), -1, -1, 0);
    }
    X509* signer = issuer != nullptr ? issuer->x509() : certificate;
    check(X509_set_issuer_name(certificate, X509_get_subject_name(signer)) == 1, "issuer name");

    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The key identifier extensions read the keys and identifiers of these two certificates, so
    // the public key has to be set before "hash" is evaluated.
    X509V3_set_ctx(&context, signer, certificate, nullptr, nullptr, 0);
    if (spec.isCa) {
        addExtension(certificate, &context, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate, &context, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(certificate, &context, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(certificate, &context, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(certificate, &context, NID_ext_key_usage, "serverAuth");
    }
    addExtension(certificate, &context, NID_subject_key_identifier, "hash");
    if (issuer != nullptr) {
        // The identifier is taken from the issuer's subject key identifier, which make adds to
        // every certificate; "always" turns its absence into an error.
        addExtension(certificate, &context, NID_authority_key_identifier, "keyid:always");
    }
    std::string alternativeNames = joined(spec.dnsNames, "DNS:");
    const std::string ipNames = joined(spec.ipAddresses, "IP:");
    if (!ipNames.empty()) {
        alternativeNames += alternativeNames.empty() ? ipNames : "," + ipNames;
    }
    if (!alternativeNames.empty()) {
        addExtension(certificate, &context, NID_subject_alt_name, alternativeNames);
    }
    if (!spec.permittedDnsSubtrees.empty()) {
        // Every subtree needs its own "permitted;" marker: {"a.test", "b.test"} gives
        // "critical,permitted;DNS:a.test,permitted;DNS:b.test".
        addExtension(certificate, &context, NID_name_constraints,
                     "critical," + joined(spec.permittedDnsSubtrees, "permitted;DNS:"));
    }

    EVP_PKEY* signingKey = issuer != nullptr ? issuer->privateKey() : made.key_.get();
    // The signing key decides, not spec.key: an RSA certificate issued by an Ed25519 CA also gets
    // a null digest, because Ed25519 does its own hashing and OpenSSL rejects a separate one.
    const EVP_MD* digest = EVP_PKEY_get_base_id(signingKey) == EVP_PKEY_ED25519 ? nullptr : EVP_sha256();
    // The signature covers everything set above, so any new field or extension has to be added
    // before this call. Success returns the signature's size, not 1.
    check(X509_sign(certificate, signingKey, digest) > 0, "signing");
    return made;
}

TestCertificate CertificateFactory::makeCa(const std::string& commonName,
                                           std::vector<std::string> permittedDnsSubtrees) {
    CertificateSpec spec;
    spec.commonName = commonName;
    spec.isCa = true;
    spec.permittedDnsSubtrees = std::move(permittedDnsSubtrees);
    // A year, so that the CA outlasts the certificates it issues with the default 30 days.
    spec.notAfterOffset = std::chrono::hours(24 * 365);
    return make(spec);
}

TestCertificate CertificateFactory::makeIntermediate(const TestCertificate& issuer, const std::string& commonName,
                                                     std::vector<std::string> dnsNames) {
    CertificateSpec spec;
    spec.commonName = commonName;
    spec.isCa = true;
    spec.dnsNames = std::move(dnsNames);
    // The presets use different serials (the CA keeps the default 1), so certificates from
    // different presets under one issuer do not share a number.
    spec.serial = 2;
    return make(spec, &issuer);
}

TestCertificate CertificateFactory::makeServer(const TestCertificate& issuer, std::vector<std::string> dnsNames,
                                               std::vector<std::string> ipAddresses) {
    CertificateSpec spec;
    // Read before dnsNames is moved from below. A server with IP names only is called
    // "workstation".
    spec.commonName = dnsNames.empty() ? "workstation" : dnsNames.front();
    spec.dnsNames = std::move(dnsNames);
    spec.ipAddresses = std::move(ipAddresses);
    spec.serial = 3;
    return make(spec, &issuer);
}

TestCertificate CertificateFactory::makeExpiredServer(const TestCertificate& issuer) {
    CertificateSpec spec;
    spec.dnsNames = {"localhost"};
    spec.ipAddresses = {"127.0.0.1"};
    // Both ends move: with the default start of one hour ago, the validity would begin after its
    // end of 24 hours ago.
    spec.notBeforeOffset = -std::chrono::hours(48);
    spec.notAfterOffset = -std::chrono::hours(24);
    spec.serial = 4;
    return make(spec, &issuer);
}

TestCertificate CertificateFactory::makeSelfSignedServer(std::vector<std::string> dnsNames,
                                                         std::vector<std::string> ipAddresses) {
    CertificateSpec spec;
    spec.commonName = dnsNames.empty() ? "workstation" : dnsNames.front();
    spec.dnsNames = std::move(dnsNames);
    spec.ipAddresses = std::move(ipAddresses);
    spec.serial = 5;
    // Without an issuer the certificate signs itself, yet isCa stays false, so it carries CA:FALSE
    // and the server usages.
    return make(spec);
}

TestCertificate CertificateFactory::makeNeverExpiringServer(const TestCertificate& issuer) {
    CertificateSpec spec;
    spec.dnsNames = {"localhost"};
    spec.ipAddresses = {"127.0.0.1"};
    // Takes precedence over the default 30-day offset; the start remains one hour ago.
    spec.notAfter = "99991231235959Z";
    spec.serial = 6;
    return make(spec, &issuer);
}

// The issuers are appended in the order given, so the caller lists them from the server's direct
// issuer upwards. Only the server's private key is included.
TlsServerIdentity CertificateFactory::identity(const TestCertificate& server,
                                               const std::vector<TestCertificate>& issuers) {
    TlsServerIdentity identity;
    identity.certificateChainPem = server.certificatePem();
    for (const auto& issuer : issuers) {
        identity.certificateChainPem += issuer.certificatePem();
    }
    identity.privateKeyPem = server.privateKeyPem();
    return identity;
}

TestTempDir::TestTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorlan-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so the pattern must be writable and end with
    // them; the resulting name is the directory's path.
    check(mkdtemp(pattern.data()) != nullptr, "temporary directory");
    path_ = pattern;
}

TestTempDir::~TestTempDir() {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TestTempDir::write(const std::string& name, const std::string& content) const {
    const std::filesystem::path file = path_ / name;
    std::ofstream out(file, std::ios::binary);
    out << content;
    // A file that could not be opened, for example because `name` contains a subdirectory that
    // does not exist, leaves the stream failed and throws here.
    check(static_cast<bool>(out), "writing " + file.string());
    return file;
}
