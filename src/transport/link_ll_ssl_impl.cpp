#include "transport/link_ll_ssl_impl.hpp"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/system/error_code.hpp>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "file_io/file_bytes.hpp"
#include "json_common/logging/diagnostic_writer.hpp"
#include "json_common/number_text.hpp"
#include "transport/detail/openssl_error_queue_guard.hpp"
#include "transport/vorlan_link_connection_flags.hpp"

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// One line on standard error, written in one piece so lines of concurrent sessions do not mix.
void diagnose(const std::string& given) {
    std::string line = given;
    line.push_back('\n');
    DiagnosticWriter::write(DiagnosticWriter::Stream::STANDARD_ERROR, std::move(line));
}

// The client context, made without touching the caller's OpenSSL errors: Asio empties the queue
// before it asks OpenSSL for the context.
ssl::context clientContext() {
    OpenSslErrorQueueGuard guard;
    return ssl::context(ssl::context::tls_client);
}

// Hexadecimal digits as a fingerprint spells them, whatever the C library's character rules: under
// some locales a case change takes a letter out of ASCII.
std::optional<char> upperHexDigit(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) return c;
    if (c >= 'a' && c <= 'f') return static_cast<char>(c - 'a' + 'A');
    return std::nullopt;
}

// A caller's text as a diagnostic line shows it: bounded, and its control bytes escaped.
std::string printable(std::string_view text) {
    constexpr std::size_t SHOWN = 128;
    std::string shown;
    for (const char c : text.substr(0, SHOWN)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            constexpr char digits[] = "0123456789abcdef";
            shown.append("\\x").push_back(digits[byte >> 4]);
            shown.push_back(digits[byte & 0xF]);
        } else {
            shown.push_back(c);
        }
    }
    if (text.size() > SHOWN) shown.append("...");
    return shown;
}

// Far more than any bundle of CA certificates holds.
constexpr std::uintmax_t CA_FILE_SIZE_LIMIT = 16 * 1024 * 1024;

std::string systemError(int error) {
    return std::generic_category().message(error);
}

// `what`, with OpenSSL's reason for it when it gave one.
std::string openSslErrorText(std::string what) {
    if (const unsigned long error = ERR_peek_last_error(); error != 0) {
        char reason[256];
        ERR_error_string_n(error, reason, sizeof reason);
        what.append(" (").append(reason).append(")");
    }
    return what;
}

// The bytes of a CA file that the caller named. Only a regular file is read (a FIFO without a
// writer would hold the call for ever and a device might never end), from one descriptor, up to the
// size it had when opened.
std::expected<std::string, std::string> readCaFile(const std::string& path) {
    std::expected<FileBytes::ReadableFile, FileBytes::Refusal> file = FileBytes::openRegular(path);
    if (!file) {
        if (file.error().reason != FileBytes::Refusal::Reason::NOT_REGULAR) {
            return std::unexpected(systemError(file.error().error));
        }
        return std::unexpected(
            std::string(file.error().error == EISDIR ? "it is a directory" : "it is not a regular file"));
    }
    if (file->size() > CA_FILE_SIZE_LIMIT) {
        return std::unexpected(std::string("it holds more than 16 MiB, far more than any set of CA certificates"));
    }
    std::string bytes(static_cast<std::size_t>(file->size()), '\0');
    std::size_t done = 0;
    if (const int error = FileBytes::readFully(file->descriptor(), bytes.data(), bytes.size(), done); error != 0) {
        return std::unexpected(systemError(error));
    }
    bytes.resize(done);
    return bytes;
}

// Adds every certificate and revocation list of a PEM text to `store`, as OpenSSL's own loading of
// a CA file does; an error text when the text holds neither.
std::optional<std::string> addPemEntries(X509_STORE* store, const std::string& pem) {
    ERR_clear_error();
    const BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return std::string("out of memory");
    STACK_OF(X509_INFO)* entries = PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr);
    if (entries == nullptr) return openSslErrorText("it holds no PEM certificate");
    int added = 0;
    std::optional<std::string> failure;
    for (int i = 0; i < sk_X509_INFO_num(entries) && !failure; ++i) {
        const X509_INFO* entry = sk_X509_INFO_value(entries, i);
        if (entry->x509 != nullptr) {
            if (X509_STORE_add_cert(store, entry->x509) != 1) failure = openSslErrorText("a certificate was refused");
            ++added;
        }
        if (entry->crl != nullptr) {
            if (X509_STORE_add_crl(store, entry->crl) != 1) failure = openSslErrorText("a revocation list was refused");
            ++added;
        }
    }
    sk_X509_INFO_pop_free(entries, X509_INFO_free);
    ERR_clear_error();
    if (failure) return failure;
    if (added == 0) return std::string("it holds no PEM certificate");
    return std::nullopt;
}

// In place of the context's own set_default_verify_paths, under its name: the operating system's
// CAs where OpenSSL's default verify paths find them: the CA file (or the one
// SSL_CERT_FILE names), the hashed CA folders and the default store, looked up as OpenSSL looks them
// up. Only the file is read here, as the configured CA files are: OpenSSL's own read of it is an open
// that a program another thread starts meanwhile would inherit, and it would wait for ever for a FIFO
// named there. A missing or unreadable file leaves its CAs out without a word, as it does for OpenSSL.
std::optional<std::string> set_default_verify_paths(ssl::context& context) {
    X509_STORE* store = SSL_CTX_get_cert_store(context.native_handle());
    const char* named = ::secure_getenv(X509_get_default_cert_file_env());
    if (std::expected<std::string, std::string> pem =
            readCaFile(named != nullptr ? named : X509_get_default_cert_file())) {
        (void)addPemEntries(store, *pem);
    }
    X509_LOOKUP* folders = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    X509_LOOKUP* stores = X509_STORE_add_lookup(store, X509_LOOKUP_store());
    if (folders == nullptr || stores == nullptr) return openSslErrorText("the CA lookups could not be made");
    (void)X509_LOOKUP_add_dir(folders, nullptr, X509_FILETYPE_DEFAULT);
    (void)X509_LOOKUP_add_store_ex(stores, nullptr, nullptr, nullptr);
    return std::nullopt;
}

std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 && data != nullptr ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// Whether the server certificate names `expected`. An address must be among the certificate's IP
// entries. A host name must match a DNS entry, or the subject's common name when the certificate
// has no DNS entries at all (older workstations carry their name only there). A wildcard stands
// for one whole leftmost label: "f*.example.com" names nothing, so one CA-signed certificate
// cannot claim a family of hosts that the CA never looked at.
bool namesHost(X509* certificate, const std::string& expected) {
    if (certificate == nullptr) {
        return false;
    }
    boost::system::error_code notAnAddress;
    (void)net::ip::make_address(expected, notAnAddress);
    if (!notAnAddress) {
        return X509_check_ip_asc(certificate, expected.c_str(), 0) == 1;
    }
    return X509_check_host(certificate, expected.data(), expected.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS,
                           nullptr) == 1;
}

std::string printName(const X509_NAME* name) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || name == nullptr) {
        return {};
    }
    if (X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253) < 0) {
        return {};
    }
    return bioText(bio.get());
}

std::string asn1Bytes(const ASN1_STRING* text) {
    if (text == nullptr) {
        return {};
    }
    const unsigned char* data = ASN1_STRING_get0_data(text);
    const int length = ASN1_STRING_length(text);
    return data != nullptr && length > 0 ? std::string(reinterpret_cast<const char*>(data), length) : std::string();
}

std::string firstCommonName(const X509_NAME* subject) {
    if (subject == nullptr) {
        return {};
    }
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0) {
        return {};
    }
    return asn1Bytes(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
}

// Certificates may name dates the nanosecond time point cannot hold (before 1677, after 2262,
// or 9999-12-31 as "no expiry"): those saturate rather than wrap.
std::chrono::system_clock::time_point toTimePoint(const ASN1_TIME* time) {
    using namespace std::chrono;
    using TimePoint = system_clock::time_point;
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) {
        return TimePoint{};
    }
    const year_month_day date{year{parts.tm_year + 1900}, month{static_cast<unsigned>(parts.tm_mon + 1)},
                              day{static_cast<unsigned>(parts.tm_mday)}};
    if (!date.ok()) {
        return TimePoint{};
    }
    const seconds sinceEpoch = duration_cast<seconds>(sys_days{date}.time_since_epoch()) + hours{parts.tm_hour} +
                               minutes{parts.tm_min} + seconds{parts.tm_sec};
    constexpr seconds latest = duration_cast<seconds>(TimePoint::max().time_since_epoch());
    constexpr seconds earliest = duration_cast<seconds>(TimePoint::min().time_since_epoch());
    if (sinceEpoch > latest) {
        return TimePoint::max();
    }
    if (sinceEpoch < earliest) {
        return TimePoint::min();
    }
    return TimePoint{duration_cast<system_clock::duration>(sinceEpoch)};
}

std::string serialText(const ASN1_INTEGER* serial) {
    if (serial == nullptr) {
        return {};
    }
    std::unique_ptr<BIGNUM, decltype(&BN_free)> number(ASN1_INTEGER_to_BN(serial, nullptr), &BN_free);
    if (!number) {
        return {};
    }
    char* hex = BN_bn2hex(number.get());
    if (hex == nullptr) {
        return {};
    }
    std::string text(hex);
    OPENSSL_free(hex);
    return text;
}

std::string keyTypeName(int baseId) {
    switch (baseId) {
        case EVP_PKEY_RSA:
            return "RSA";
        case EVP_PKEY_DSA:
            return "DSA";
        case EVP_PKEY_DH:
            return "DH";
        case EVP_PKEY_EC:
            return "EC";
        case EVP_PKEY_ED25519:
            return "Ed25519";
        case EVP_PKEY_X25519:
            return "X25519";
        case EVP_PKEY_ED448:
            return "Ed448";
        case EVP_PKEY_X448:
            return "X448";
        default:
            return "Unknown (" + NumberText::fromInt(baseId) + ")";
    }
}

std::vector<std::string> dnsNames(X509* certificate) {
    std::vector<std::string> names;
    auto* general = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    if (general == nullptr) {
        return names;
    }
    for (int i = 0; i < sk_GENERAL_NAME_num(general); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(general, i);
        if (name != nullptr && name->type == GEN_DNS) {
            names.push_back(asn1Bytes(name->d.dNSName));
        }
    }
    GENERAL_NAMES_free(general);
    return names;
}

std::string pemText(X509* certificate) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1) {
        return {};
    }
    return bioText(bio.get());
}

}  // namespace

LinkLlSslImpl::LinkLlSslImpl(const std::uint32_t& flags) : context_(clientContext()), flags_(flags) {
    OpenSslErrorQueueGuard guard;
    boost::system::error_code ec;
    context_.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                             ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                         ec);
    if (ec) {
        diagnose("SSL: could not set minimum TLS version: " + ec.what());
    }
    if ((flags_ & VorlanLinkConnectionFlags::SSL_DO_NOT_USE_SYSTEM_CAS) == 0) {
        if (std::optional<std::string> failure = set_default_verify_paths(context_)) {
            diagnose("SSL: ctx_set_default_verify_paths failed: " + *failure);
        }
    }
}

void LinkLlSslImpl::setTlsConfiguration(const TlsConfiguration& configuration) {
    OpenSslErrorQueueGuard guard;
    apply(configuration, diagnose);
}

void LinkLlSslImpl::applyCheckedConfiguration(const TlsConfiguration& configuration) {
    // Each unusable entry was told when the configuration was set; a CA file that turned bad since
    // still leaves its CAs out, and the handshake fails as it would have.
    OpenSslErrorQueueGuard guard;
    apply(configuration, [](const std::string&) {});
}

void LinkLlSslImpl::checkTlsConfiguration(const TlsConfiguration& configuration) {
    OpenSslErrorQueueGuard guard;
    (void)allowList(configuration, diagnose);
    if (configuration.trusted_ca_files.empty() && configuration.trusted_ca_certificates.empty()) return;
    // Loaded into a context of its own, which is thrown away: the same checks, and so the same
    // lines, as loading them for a connect.
    try {
        ssl::context scratch(ssl::context::tls_client);
        loadTrustEntries(scratch, configuration, diagnose);
    } catch (const std::exception& e) {
        diagnose(std::string("SSL: could not check the TLS configuration: ") + e.what());
    }
}

void LinkLlSslImpl::apply(const TlsConfiguration& configuration, const Unusable& unusable) {
    configuration_ = configuration;
    allowedFingerprints_ = allowList(configuration_, unusable);
    loadTrustEntries(context_, configuration_, unusable);
}

std::vector<std::string> LinkLlSslImpl::allowList(const TlsConfiguration& configuration, const Unusable& unusable) {
    std::vector<std::string> allowed;
    for (const std::string& entry : configuration.trusted_cert_fingerprints) {
        if (std::optional<std::string> canonical = canonicalFingerprint(entry)) {
            allowed.push_back(std::move(*canonical));
        } else {
            // Said when it is set: otherwise the only sign would be a refused handshake.
            unusable("SSL: trusted certificate fingerprint '" + printable(entry) +
                     "' is not a SHA-256 fingerprint (32 hexadecimal pairs, with or without ':' between them); "
                     "it is ignored");
        }
    }
    return allowed;
}

void LinkLlSslImpl::loadTrustEntries(ssl::context& context, const TlsConfiguration& configuration,
                                     const Unusable& unusable) {
    for (const std::string& path : configuration.trusted_ca_files) {
        if (path.find('\0') != std::string::npos) {
            // OpenSSL would take the name only up to the zero: another file than the one named.
            std::string shown;
            for (const char c : path) {
                shown += c == '\0' ? std::string_view("\\0") : std::string_view(&c, 1);
            }
            unusable("SSL: could not load custom CA file '" + shown +
                     "': a file name must not contain a zero character");
            continue;
        }
        std::expected<std::string, std::string> pem = readCaFile(path);
        std::optional<std::string> failure =
            pem ? addPemEntries(SSL_CTX_get_cert_store(context.native_handle()), *pem) : pem.error();
        if (failure) {
            unusable("SSL: could not load custom CA file '" + path + "': " + *failure);
        }
    }
    for (const std::string& pem : configuration.trusted_ca_certificates) {
        boost::system::error_code ec;
        context.add_certificate_authority(net::buffer(pem), ec);
        if (ec) {
            unusable("SSL: could not load in-memory CA certificate: " + ec.what());
        }
    }
}

void LinkLlSslImpl::beginPeerVerification() {
    firstFailure_ = FirstFailure{};
    lastResult_ = TlsVerificationResult::notVerified();
}

bool LinkLlSslImpl::finishPeerVerification() {
    if (!firstFailure_.failed) {
        return true;
    }
    if (!lastResult_.chain.empty() && isAllowListed(lastResult_.chain.front().sha256_fingerprint)) {
        return true;
    }
    TlsVerificationResult refused;
    refused.trusted_by_system = false;
    refused.error_depth = firstFailure_.depth;
    refused.openssl_error_code = firstFailure_.errorCode;
    refused.error_message = firstFailure_.message;
    refused.chain = std::move(lastResult_.chain);
    lastResult_ = std::move(refused);
    return false;
}

std::string LinkLlSslImpl::resolveVerificationHostname(const std::string& host) const {
    if ((flags_ & VorlanLinkConnectionFlags::SSL_VERIFY_CUSTOM_HOSTNAME) == 0) {
        return host;
    }
    if (!configuration_.certificate_hostname.empty()) {
        return configuration_.certificate_hostname;
    }
    diagnose(
        "SSL: SSL_VERIFY_CUSTOM_HOSTNAME is set but certificate_hostname is empty; falling back to the connection "
        "host '" +
        host + "'");
    return host;
}

bool LinkLlSslImpl::verifyCallback(bool preverified, ssl::verify_context& context, const std::string& host) {
    // Inside the handshake: what OpenSSL has queued for it stays, and nothing of ours is added.
    OpenSslErrorQueueGuard guard;
    X509_STORE_CTX* store = context.native_handle();
    const int depth = X509_STORE_CTX_get_error_depth(store);
    const int error = X509_STORE_CTX_get_error(store);
    if (!preverified && !firstFailure_.failed) {
        firstFailure_ = FirstFailure{true, depth, error, X509_verify_cert_error_string(error)};
    }
    // Issuers never end the handshake themselves; their failures count through the record when
    // the server certificate is decided.
    if (depth > 0) {
        return true;
    }

    if ((flags_ & VorlanLinkConnectionFlags::SKIP_SSL_HOSTNAME_MATCHING) == 0) {
        const std::string expected = resolveVerificationHostname(host);
        if (!namesHost(X509_STORE_CTX_get_current_cert(store), expected) && !firstFailure_.failed) {
            firstFailure_ = FirstFailure{true, 0, X509_V_ERR_APPLICATION_VERIFICATION,
                                         "Hostname mismatch (Certificate does not match '" + expected + "')"};
        }
    }

    std::vector<TlsCertificateInfo> chain;
    if (STACK_OF(X509)* certificates = X509_STORE_CTX_get0_chain(store)) {
        const int count = sk_X509_num(certificates);
        chain.reserve(static_cast<std::size_t>(std::max(count, 0)));
        for (int i = 0; i < count; ++i) {
            chain.push_back(extractCertDetails(sk_X509_value(certificates, i)));
        }
    }
    if (!chain.empty() && isAllowListed(chain.front().sha256_fingerprint)) {
        firstFailure_.failed = false;
        firstFailure_.errorCode = 0;
        firstFailure_.message = "Trusted via Fingerprint Allow-list";
    }

    TlsVerificationResult result;
    result.trusted_by_system = !firstFailure_.failed;
    result.error_depth = firstFailure_.failed ? firstFailure_.depth : 0;
    result.openssl_error_code = firstFailure_.failed ? firstFailure_.errorCode : 0;
    result.error_message = firstFailure_.failed ? firstFailure_.message : std::string();
    result.chain = std::move(chain);
    lastResult_ = std::move(result);
    return !firstFailure_.failed;
}

std::optional<std::string> LinkLlSslImpl::canonicalFingerprint(std::string_view entry) {
    constexpr std::string_view blanks = " \t\r\n";
    const std::size_t first = entry.find_first_not_of(blanks);
    if (first == std::string_view::npos) return std::nullopt;
    entry = entry.substr(first, entry.find_last_not_of(blanks) - first + 1);
    constexpr std::size_t PAIRS = 32;
    // Pairs joined by ':' throughout, or by nothing at all.
    const bool colons = entry.size() == 3 * PAIRS - 1;
    if (!colons && entry.size() != 2 * PAIRS) return std::nullopt;
    std::string canonical;
    canonical.reserve(3 * PAIRS - 1);
    for (std::size_t pair = 0; pair < PAIRS; ++pair) {
        const std::size_t at = pair * (colons ? 3 : 2);
        if (colons && pair > 0 && entry[at - 1] != ':') return std::nullopt;
        if (pair > 0) canonical.push_back(':');
        for (const char c : entry.substr(at, 2)) {
            const std::optional<char> digit = upperHexDigit(c);
            if (!digit) return std::nullopt;
            canonical.push_back(*digit);
        }
    }
    return canonical;
}

bool LinkLlSslImpl::isAllowListed(const std::string& fingerprint) const {
    const auto& allowed = allowedFingerprints_;
    return !fingerprint.empty() && std::find(allowed.begin(), allowed.end(), fingerprint) != allowed.end();
}

std::string LinkLlSslImpl::computeCertFingerprint(X509* certificate) {
    OpenSslErrorQueueGuard guard;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (certificate == nullptr || X509_digest(certificate, EVP_sha256(), digest, &length) != 1) {
        return {};
    }
    static constexpr std::string_view HEX = "0123456789ABCDEF";
    std::string text;
    text.reserve(length * 3);
    for (unsigned int i = 0; i < length; ++i) {
        if (i != 0) {
            text.push_back(':');
        }
        text.push_back(HEX[digest[i] >> 4]);
        text.push_back(HEX[digest[i] & 0x0F]);
    }
    return text;
}

TlsCertificateInfo LinkLlSslImpl::extractCertDetails(X509* certificate) {
    OpenSslErrorQueueGuard guard;
    TlsCertificateInfo info;
    if (certificate == nullptr) {
        return info;
    }
    info.subject_dn = printName(X509_get_subject_name(certificate));
    info.issuer_dn = printName(X509_get_issuer_name(certificate));
    info.common_name = firstCommonName(X509_get_subject_name(certificate));
    info.valid_from = toTimePoint(X509_get0_notBefore(certificate));
    info.valid_until = toTimePoint(X509_get0_notAfter(certificate));
    // X509_cmp_current_time answers -1 for a time before or at now, 0 when it cannot compare.
    info.is_expired = X509_cmp_current_time(X509_get0_notAfter(certificate)) < 0;
    info.sha256_fingerprint = computeCertFingerprint(certificate);
    info.serial_number = serialText(X509_get0_serialNumber(certificate));
    if (EVP_PKEY* key = X509_get0_pubkey(certificate)) {
        info.public_key_type = keyTypeName(EVP_PKEY_get_base_id(key));
        info.public_key_bits = EVP_PKEY_get_bits(key);
    }
    info.pem_string = pemText(certificate);
    info.sans = dnsNames(certificate);
    return info;
}
