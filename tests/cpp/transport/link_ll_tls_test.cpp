/*
 * Connects a TLS session to a loopback server under many combinations of certificates, flags and
 * trust settings, and checks the status, the stored verification result and what the server
 * received. One lazily built set of certificates is shared by the tests. In the main table each
 * row carries a function that turns those certificates into a setup; the test body starts a peer
 * with that identity, configures the session before connecting, and disconnects before it reads
 * the captured stderr. Separate tests cover the reported chain, the system CA locations, a setup
 * that cannot be completed and a peer that never answers.
 */
#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>

#include "session_probe.hpp"
#include "support/naming/case_name.hpp"
#include "support/transport/certificate_factory.hpp"
#include "support/transport/loopback_workstation.hpp"
#include "transport/link_ll_session.hpp"
#include "transport/vorlan_link_connection_flags.hpp"

namespace {

using namespace std::chrono_literals;
using transport_test::WAIT;
using Flags = VorlanLinkConnectionFlags;
using Status = VorlanLinkServiceStatusEnum;

constexpr const char* USER = "operator";
// Has to be distinctive: the table test searches the diagnostics for it, so a word that ordinary
// messages contain would fail the test without any leak.
constexpr const char* PASSWORD = "s3cret-pass";

// The certificates of all cases, made once.
struct Pki {
    // Must stay the first member. Initialisers run in declaration order and later members are
    // signed with this CA, so moving it down would pass them an object that is not constructed
    // yet.
    TestCertificate ca = CertificateFactory::makeCa();

    // Signed by the CA, with `commonName` in the subject and only the DNS names given (none: no
    // alternative names at all).
    TestCertificate named(const std::string& commonName, std::vector<std::string> dnsNames = {}) const {
        // Fields of the spec that are not set here keep their defaults.
        CertificateSpec spec;
        spec.commonName = commonName;
        spec.dnsNames = std::move(dnsNames);
        return CertificateFactory::make(spec, &ca);
    }
    TestCertificate server = CertificateFactory::makeServer(ca);
    TestCertificate otherName = CertificateFactory::makeServer(ca, {"other.test"}, {});
    TestCertificate customName = CertificateFactory::makeServer(ca, {"ws.example.test"}, {});
    TestCertificate expired = CertificateFactory::makeExpiredServer(ca);
    TestCertificate selfSigned = CertificateFactory::makeSelfSignedServer();
    TestCertificate neverExpiring = CertificateFactory::makeNeverExpiringServer(ca);
    // An untrusted root that the server sends along with its intermediate.
    TestCertificate strangeRoot = CertificateFactory::makeCa("Strange Root");
    // Root, intermediate and leaf each need the one before, so these three keep their order. The
    // resulting chain has the leaf at depth 0, the intermediate at 1 and the root at 2.
    TestCertificate strangeIntermediate = CertificateFactory::makeIntermediate(strangeRoot);
    TestCertificate strangeLeaf = CertificateFactory::makeServer(strangeIntermediate, {"other.test"}, {});
    // A root that permits only names under example.test, and an intermediate that names a host
    // outside; OpenSSL finds that only after it has decided the server certificate.
    TestCertificate constrainedRoot = CertificateFactory::makeCa("Constrained Root", {"example.test"});
    // Its own name breaks the root's constraint while the leaf below it stays within example.test,
    // so the error is expected at depth 1 and not at 0.
    TestCertificate strayIntermediate =
        CertificateFactory::makeIntermediate(constrainedRoot, "Stray Intermediate", {"outside.invalid"});
    TestCertificate constrainedLeaf =
        CertificateFactory::makeServer(strayIntermediate, {"ws.example.test"}, {"127.0.0.1"});

    // Names for the host-name rules: wildcards whole and partial, and names only in the subject.
    TestCertificate wildcard = CertificateFactory::makeServer(ca, {"*.example.test"}, {});
    // As a glob, "w*" would cover "ws.example.test", so a refusal shows that the wildcard has to
    // be the whole label.
    TestCertificate prefixWildcard = CertificateFactory::makeServer(ca, {"w*.example.test"}, {});
    TestCertificate suffixWildcard = CertificateFactory::makeServer(ca, {"*s.example.test"}, {});
    TestCertificate commonNameOnly = named("ws.example.test");
    TestCertificate partialWildcardCommonName = named("w*.example.test");
    // The subject matches the name under test and the DNS entry does not, so accepting this
    // certificate would mean that the subject was consulted although DNS names exist.
    TestCertificate commonNameBesideOtherDnsName = named("ws.example.test", {"other.test"});

    // The local static is built at the first call, inside a running test, and initialised once
    // even if threads race. Building it as a global would make certificates during program start,
    // even for runs that select no TLS test.
    static const Pki& get() {
        static const Pki pki;
        return pki;
    }
};

std::string lowercase(std::string text) {
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string withoutColons(std::string text) {
    // remove only shifts the kept characters forward; erase then cuts the leftover tail. "AB:CD"
    // becomes "ABCD", and a 95-character SHA-256 fingerprint becomes 64 digits.
    text.erase(std::remove(text.begin(), text.end(), ':'), text.end());
    return text;
}

// What one case changes about the server and the client. The defaults connect to localhost with no
// source of trust at all, so a case must add a CA, a fingerprint or a skip flag to succeed.
struct TlsSetup {
    TlsServerIdentity identity;
    TlsConfiguration configuration;
    // System CAs are off by default so that results do not depend on what the machine running the
    // tests has installed.
    std::uint32_t flags = Flags::USE_SSL | Flags::SSL_DO_NOT_USE_SYSTEM_CAS;
    std::string host = "localhost";
    std::string caFileContent;   // written to a temporary file and listed first when not empty
    std::string caFileNameTail;  // appended to that file's name in the list
};

// One table row. The rows are filled by position, so a field added or moved here shifts the values
// in all of them.
struct TlsCase {
    const char* name;
    // A function and not a finished setup, so the table can be initialised at program start
    // without creating any certificate.
    std::function<TlsSetup(const Pki&)> setup;
    Status status;
    // Compared with trusted_by_system, which is also expected to be true when a fingerprint on the
    // allow list decided, not just for a CA.
    bool trusted;
    // Position of the failing certificate counted from the server's own at 0; successful rows
    // expect 0 as well.
    int depth;
    int code;
    std::string message;  // "*" for OpenSSL's own text of the code
    // Certificates in the reported chain, including a root that the client supplied: 2 for a
    // server signed by the configured CA, 1 when no issuer was found, 0 when verification was
    // skipped.
    std::size_t chainLength;
    std::string serverName;      // what the peer saw; only checked on success
    std::string stderrContains;  // empty: not checked
};

// Starting point of many rows: the server presents the given certificate and the client accepts
// the test CA. Whether the connection succeeds still depends on that certificate's names, dates
// and issuer.
TlsSetup trustedBy(const TestCertificate& server, const Pki& pki) {
    TlsSetup setup;
    setup.identity = CertificateFactory::identity(server);
    setup.configuration.trusted_ca_certificates = {pki.ca.certificatePem()};
    return setup;
}

// Reached by address, checked against `name`: the names need no resolver.
TlsSetup checkedAs(const TestCertificate& server, const Pki& pki, std::string name) {
    TlsSetup setup = trustedBy(server, pki);
    setup.host = "127.0.0.1";
    // Added to the existing flags, so the system CAs stay switched off. Without this bit the
    // address would be checked instead of the name.
    setup.flags |= Flags::SSL_VERIFY_CUSTOM_HOSTNAME;
    setup.configuration.certificate_hostname = std::move(name);
    return setup;
}

class LinkLlTls : public testing::TestWithParam<TlsCase> {};

// Runs one row from setup to teardown and asserts only afterwards, so that a failed expectation
// cannot leave stderr captured or the session connected.
TEST_P(LinkLlTls, VerifiesThePeerAsConfigured) {
    const TlsCase& c = GetParam();
    TlsSetup setup = c.setup(Pki::get());
    // Lives in the test's scope and is declared before the session, so the CA file is not removed
    // while the session may still need it.
    TestTempDir temp;
    if (!setup.caFileContent.empty()) {
        setup.configuration.trusted_ca_files.insert(
            setup.configuration.trusted_ca_files.begin(),
            temp.write("ca.pem", setup.caFileContent).string() + setup.caFileNameTail);
    }
    LoopbackWorkstation::Options options;
    options.tls = setup.identity;
    LoopbackWorkstation peer(options);

    // Begins before the configuration is set, because a malformed allow-list entry is reported at
    // that moment and not during the connect.
    testing::internal::CaptureStderr();
    TlsLinkLlSession session(setup.host, peer.port(), setup.flags, USER, PASSWORD);
    session.setTimeLimitsForTesting(transport_test::quickLimits());
    session.getSsl()->setTlsConfiguration(setup.configuration);
    const Status status = session.connect();
    // Copied before the disconnect, so the checks below use the result as the connect left it.
    const TlsVerificationResult result = session.getSsl()->getLastVerifictionResult();
    std::optional<UpgradeRequest> request;
    // A failed handshake sends no upgrade request; waiting for one would cost the full 10 s in
    // each failing row.
    if (status == Status::OK) {
        request = peer.waitForUpgradeRequest(WAIT);
    }
    // Comes before the capture ends, since the worker may write its failure message after connect
    // has returned.
    session.disconnect();
    const std::string diagnostics = testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, c.status);
    EXPECT_EQ(result.trusted_by_system, c.trusted);
    EXPECT_EQ(result.error_depth, c.depth);
    EXPECT_EQ(result.openssl_error_code, c.code);
    // Taking the text from the linked OpenSSL keeps the rows independent of its wording. Rows with
    // a literal message expect text that the session composes itself.
    EXPECT_EQ(result.error_message, c.message == "*" ? X509_verify_cert_error_string(c.code) : c.message);
    EXPECT_EQ(result.chain.size(), c.chainLength);
    if (status == Status::OK) {
        // An ASSERT, because the next lines dereference the optional and it is empty if the wait
        // timed out.
        ASSERT_TRUE(request);
        EXPECT_EQ(request->serverName, c.serverName);
        EXPECT_EQ(request->header("Authorization"), PlainLinkLlSession::makeWwwAuthHeader(USER, PASSWORD));
    } else {
        EXPECT_NE(diagnostics.find("SSL/TLS handshake failed: "), std::string::npos) << diagnostics;
    }
    if (!c.stderrContains.empty()) {
        EXPECT_NE(diagnostics.find(c.stderrContains), std::string::npos) << diagnostics;
    }
    // Checked for successes and failures alike: the credentials must not reach the diagnostics,
    // neither as plain text nor in the encoded form of the header.
    EXPECT_EQ(diagnostics.find(PASSWORD), std::string::npos);
    EXPECT_EQ(diagnostics.find(PlainLinkLlSession::makeWwwAuthHeader(USER, PASSWORD)), std::string::npos);
}

// A row reads as name, setup, status, trust, depth, code, message, chain length, server name,
// stderr text. "HostMismatch" offers a certificate for other.test to a client asking for
// localhost: the chain of 2 is complete, but the handshake fails at depth 0 with the name in the
// message.
const TlsCase TLS_CASES[] = {
    {"TrustedCaByPem", [](const Pki& p) { return trustedBy(p.server, p); }, Status::OK, true, 0, 0, "", 2, "localhost",
     ""},
    {"TrustedCaByFile",
     [](const Pki& p) {
         TlsSetup s = trustedBy(p.server, p);
         // Drops the PEM that trustedBy added, leaving the file as the sole source of trust;
         // otherwise the row would pass even if the file were never read.
         s.configuration.trusted_ca_certificates.clear();
         s.caFileContent = p.ca.certificatePem();
         return s;
     },
     Status::OK, true, 0, 0, "", 2, "localhost", ""},
    {"MissingCaFileIsReportedAndSkipped",
     [](const Pki& p) {
         TlsSetup s = trustedBy(p.server, p);
         // The PEM stays configured, so the connection still succeeds and the unreadable file
         // shows up only as a diagnostic.
         s.configuration.trusted_ca_files = {"/nonexistent/vorlan-ca.pem"};
         return s;
     },
     Status::OK, true, 0, 0, "", 2, "localhost", "SSL: could not load custom CA file '/nonexistent/vorlan-ca.pem': "},
    // The name would reach OpenSSL cut at the zero, naming another file than the caller did.
    {"CaFileNameWithAZeroCharacterIsRefused",
     [](const Pki& p) {
         TlsSetup s = trustedBy(p.server, p);
         s.configuration.trusted_ca_certificates.clear();
         s.caFileContent = p.ca.certificatePem();
         // The explicit length counts the zero and the six characters of ".other"; without it the
         // string would end at the zero and be empty. A file with the right CA does exist under
         // the shortened name, so only a refusal of the whole name gives the expected failure.
         s.caFileNameTail = std::string("\0.other", 7);
         return s;
     },
     Status::TLS_HANDSHAKE_FAILED, false, 0, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "*", 1, "",
     "ca.pem\\0.other': a file name must not contain a zero character"},
    {"IpAddressMatchesTheIpEntryAndSendsNoServerName",
     [](const Pki& p) {
         TlsSetup s = trustedBy(p.server, p);
         // The server name extension carries host names and not addresses, so the peer is expected
         // to see an empty one.
         s.host = "127.0.0.1";
         return s;
     },
     Status::OK, true, 0, 0, "", 2, "", ""},
    {"HostMismatch", [](const Pki& p) { return trustedBy(p.otherName, p); }, Status::TLS_HANDSHAKE_FAILED, false, 0, 50,
     "Hostname mismatch (Certificate does not match 'localhost')", 2, "", ""},
    {"IpAddressMismatch",
     [](const Pki& p) {
         TlsSetup s = trustedBy(p.otherName, p);
         s.host = "127.0.0.1";
         return s;
     },
     Status::TLS_HANDSHAKE_FAILED, false, 0, 50, "Hostname mismatch (Certificate does not match '127.0.0.1')", 2, "",
     ""},
    {"SkipHostnameMatching",
     [](const Pki& p) {
         TlsSetup s = trustedBy(p.otherName, p);
         // Only the name comparison is dropped: the chain is still verified and 'localhost' is
         // still sent as the server name.
         s.flags |= Flags::SKIP_SSL_HOSTNAME_MATCHING;
         return s;
     },
     Status::OK, true, 0, 0, "", 2, "localhost", ""},
    {"CustomHostnameByIpAddress",
     [](const Pki& p) {
         TlsSetup s = trustedBy(p.customName, p);
         s.host = "127.0.0.1";
         // The custom name replaces the host in two places, the comparison with the certificate
         // and the server name sent to the peer.
         s.flags |= Flags::SSL_VERIFY_CUSTOM_HOSTNAME;
         s.configuration.certificate_hostname = "ws.example.test";
         return s;
     },
     Status::OK, true, 0, 0, "", 2, "ws.example.test", ""},
    {"CustomHostnameFlagWithoutNameFallsBackToTheHost",
     [](const Pki& p) {
         TlsSetup s = trustedBy(p.server, p);
         s.flags |= Flags::SSL_VERIFY_CUSTOM_HOSTNAME;
         return s;
     },
     Status::OK, true, 0, 0, "", 2, "localhost",
     "SSL: SSL_VERIFY_CUSTOM_HOSTNAME is set but certificate_hostname is empty; falling back to the connection host "
     "'localhost'"},
    {"AllowListedSelfSigned",
     [](const Pki& p) {
         TlsSetup s;
         s.identity = CertificateFactory::identity(p.selfSigned);
         // No CA is configured, so the fingerprint alone decides. The matching entry comes second,
         // which shows that the search goes on after a miss.
         s.configuration.trusted_cert_fingerprints = {p.server.fingerprint(), p.selfSigned.fingerprint()};
         return s;
     },
     Status::OK, true, 0, 0, "", 1, "localhost", ""},
    {"SelfSignedWithoutAllowList",
     [](const Pki& p) {
         TlsSetup s;
         // Same server as the row before but with no allow list, which proves that the fingerprint
         // made the difference there.
         s.identity = CertificateFactory::identity(p.selfSigned);
         return s;
     },
     Status::TLS_HANDSHAKE_FAILED, false, 0, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, "*", 1, "", ""},
    {"LowercaseAllowListEntryMatches",
     [](const Pki& p) {
         TlsSetup s;
         s.identity = CertificateFactory::identity(p.selfSigned);
         s.configuration.trusted_cert_fingerprints = {lowercase(p.selfSigned.fingerprint())};
         return s;
     },
     Status::OK, true, 0, 0, "", 1, "localhost", ""},
    {"AllowListEntryWithoutColonsMatches",
     [](const Pki& p) {
         TlsSetup s;
         s.identity = CertificateFactory::identity(p.selfSigned);
         s.configuration.trusted_cert_fingerprints = {withoutColons(p.selfSigned.fingerprint())};
         return s;
     },
     Status::OK, true, 0, 0, "", 1, "localhost", ""},
    {"AllowListEntryAsAHexDigestMatches",
     [](const Pki& p) {
         TlsSetup s;
         s.identity = CertificateFactory::identity(p.selfSigned);
         // 64 lowercase digits with a space in front and a newline behind, as text pasted or read
         // from a file may have; the surrounding whitespace must not prevent the match.
         s.configuration.trusted_cert_fingerprints = {" " + lowercase(withoutColons(p.selfSigned.fingerprint())) +
                                                      "\n"};
         return s;
     },
     Status::OK, true, 0, 0, "", 1, "localhost", ""},
    {"AllowListEntryOfAnotherFormIsRefusedWhenSet",
     [](const Pki& p) {
         TlsSetup s;
         s.identity = CertificateFactory::identity(p.selfSigned);
         // A SHA-1 fingerprint's length, and pairs joined by '-'.
         std::string dashed = p.selfSigned.fingerprint();
         std::ranges::replace(dashed, ':', '-');
         // Both entries derive from the right fingerprint, so a lenient comparison would accept
         // them. The first is its leading 20 pairs (40 digits and 19 colons, 59 characters), which
         // a prefix match would take; the second has all 32 pairs but the wrong separator.
         s.configuration.trusted_cert_fingerprints = {p.selfSigned.fingerprint().substr(0, 59), dashed};
         return s;
     },
     Status::TLS_HANDSHAKE_FAILED, false, 0, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, "*", 1, "",
     "' is not a SHA-256 fingerprint (32 hexadecimal pairs, with or without ':' between them); it is ignored"},
    {"Expired", [](const Pki& p) { return trustedBy(p.expired, p); }, Status::TLS_HANDSHAKE_FAILED, false, 0,
     X509_V_ERR_CERT_HAS_EXPIRED, "*", 2, "", ""},
    {"AllowListedExpiredOfAnotherName",
     [](const Pki& p) {
         TlsSetup s = trustedBy(p.expired, p);
         s.host = "127.0.0.1";
         s.flags |= Flags::SSL_VERIFY_CUSTOM_HOSTNAME;
         s.configuration.certificate_hostname = "elsewhere.test";
         // The certificate is both expired and issued for another name; listing its fingerprint
         // overrides the two errors together, while the custom name is still sent to the peer.
         s.configuration.trusted_cert_fingerprints = {p.expired.fingerprint()};
         return s;
     },
     Status::OK, true, 0, 0, "", 2, "elsewhere.test", ""},
    {"SystemCasOff",
     [](const Pki& p) {
         TlsSetup s;
         // The certificate is properly signed, but the client has no CA to find its issuer in, so
         // the chain ends at the server's own certificate with length 1.
         s.identity = CertificateFactory::identity(p.server);
         return s;
     },
     Status::TLS_HANDSHAKE_FAILED, false, 0, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "*", 1, "", ""},
    {"UntrustedRootReportedBeforeHostMismatch",
     [](const Pki& p) {
         TlsSetup s;
         // The leaf names other.test while the host is localhost, so two errors compete. The
         // root's error at depth 2 must be the one reported, and a later name check must not
         // overwrite it.
         s.identity = CertificateFactory::identity(p.strangeLeaf, {p.strangeIntermediate, p.strangeRoot});
         return s;
     },
     Status::TLS_HANDSHAKE_FAILED, false, 2, X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, "*", 3, "", ""},
    {"IssuerNameConstraintFailsTheHandshake",
     [](const Pki& p) {
         TlsSetup s;
         // The server sends leaf and intermediate, and the root comes from the client's
         // configuration, which gives the chain of 3. Root and host name are both in order,
         // leaving the constraint as the only reason to fail.
         s.identity = CertificateFactory::identity(p.constrainedLeaf, {p.strayIntermediate});
         s.configuration.trusted_ca_certificates = {p.constrainedRoot.certificatePem()};
         s.host = "127.0.0.1";
         s.flags |= Flags::SSL_VERIFY_CUSTOM_HOSTNAME;
         s.configuration.certificate_hostname = "ws.example.test";
         return s;
     },
     Status::TLS_HANDSHAKE_FAILED, false, 1, X509_V_ERR_PERMITTED_VIOLATION, "*", 3, "", ""},
    {"AllowListedLeafOverridesAnIssuerNameConstraint",
     [](const Pki& p) {
         TlsSetup s;
         s.identity = CertificateFactory::identity(p.constrainedLeaf, {p.strayIntermediate});
         s.configuration.trusted_ca_certificates = {p.constrainedRoot.certificatePem()};
         // Accepting the leaf's fingerprint must also cover an error found at depth 1, above the
         // listed certificate.
         s.configuration.trusted_cert_fingerprints = {p.constrainedLeaf.fingerprint()};
         s.host = "127.0.0.1";
         return s;
     },
     Status::OK, true, 0, 0, "", 3, "", ""},
    {"SkipCertValidationAcceptsAnythingButClaimsNoTrust",
     [](const Pki& p) {
         TlsSetup s;
         s.identity = CertificateFactory::identity(p.selfSigned);
         // The connection succeeds although nothing was checked, so the result must stay at
         // untrusted, with an empty chain and a message saying so.
         s.flags |= Flags::SKIP_SSL_CERT_VALIDATION;
         return s;
     },
     Status::OK, false, 0, 0, "certificate was not verified", 0, "localhost", ""},
    {"NeverExpiringServer", [](const Pki& p) { return trustedBy(p.neverExpiring, p); }, Status::OK, true, 0, 0, "", 2,
     "localhost", ""},
    {"WildcardNamesOneWholeLabel", [](const Pki& p) { return checkedAs(p.wildcard, p, "ws.example.test"); }, Status::OK,
     true, 0, 0, "", 2, "ws.example.test", ""},
    {"WildcardDoesNotNameTwoLabels", [](const Pki& p) { return checkedAs(p.wildcard, p, "a.ws.example.test"); },
     Status::TLS_HANDSHAKE_FAILED, false, 0, 50, "Hostname mismatch (Certificate does not match 'a.ws.example.test')",
     2, "", ""},
    {"WildcardAfterALetterIsRefused", [](const Pki& p) { return checkedAs(p.prefixWildcard, p, "ws.example.test"); },
     Status::TLS_HANDSHAKE_FAILED, false, 0, 50, "Hostname mismatch (Certificate does not match 'ws.example.test')", 2,
     "", ""},
    {"WildcardBeforeALetterIsRefused", [](const Pki& p) { return checkedAs(p.suffixWildcard, p, "ws.example.test"); },
     Status::TLS_HANDSHAKE_FAILED, false, 0, 50, "Hostname mismatch (Certificate does not match 'ws.example.test')", 2,
     "", ""},
    {"CommonNameServesWhenThereAreNoDnsNames",
     [](const Pki& p) { return checkedAs(p.commonNameOnly, p, "ws.example.test"); }, Status::OK, true, 0, 0, "", 2,
     "ws.example.test", ""},
    {"PartialWildcardInTheCommonNameIsRefused",
     [](const Pki& p) { return checkedAs(p.partialWildcardCommonName, p, "ws.example.test"); },
     Status::TLS_HANDSHAKE_FAILED, false, 0, 50, "Hostname mismatch (Certificate does not match 'ws.example.test')", 2,
     "", ""},
    {"CommonNameIsIgnoredBesideDnsNames",
     [](const Pki& p) { return checkedAs(p.commonNameBesideOtherDnsName, p, "ws.example.test"); },
     Status::TLS_HANDSHAKE_FAILED, false, 0, 50, "Hostname mismatch (Certificate does not match 'ws.example.test')", 2,
     "", ""},
};

// The last argument generates each test's name suffix; googletest requires these to be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Trust, LinkLlTls, testing::ValuesIn(TLS_CASES), ByRowName{});

TEST(LinkLlTlsChain, ResultCarriesTheChainServerFirst) {
    const Pki& pki = Pki::get();
    LoopbackWorkstation::Options options;
    options.tls = CertificateFactory::identity(pki.neverExpiring);
    LoopbackWorkstation peer(options);
    TlsLinkLlSession session("localhost", peer.port(), Flags::USE_SSL | Flags::SSL_DO_NOT_USE_SYSTEM_CAS, "", "");
    TlsConfiguration configuration;
    configuration.trusted_ca_certificates = {pki.ca.certificatePem()};
    session.getSsl()->setTlsConfiguration(configuration);
    ASSERT_EQ(session.connect(), Status::OK);
    const auto& chain = session.getSsl()->getLastVerifictionResult().chain;
    // Stops the test here on a wrong size, because the lines below index both entries.
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].sha256_fingerprint, pki.neverExpiring.fingerprint());
    // An unlimited validity is expected as the largest time point, so a plain comparison with the
    // current time still counts the certificate as valid.
    EXPECT_EQ(chain[0].valid_until, std::chrono::system_clock::time_point::max());
    EXPECT_EQ(chain[0].sans, (std::vector<std::string>{"localhost"}));
    EXPECT_EQ(chain[1].sha256_fingerprint, pki.ca.fingerprint());
    // The issuer of each entry is the subject of the next, which ties the order of the chain to
    // the signatures.
    EXPECT_EQ(chain[1].subject_dn, chain[0].issuer_dn);
    session.disconnect();
}

// The operating system's CA locations follow SSL_CERT_FILE, which lets a test stand in for them.
class SystemCaFile {
public:
    // Keeps the old value as a copy before overwriting it, since the pointer from getenv may
    // become invalid once setenv changes the variable.
    explicit SystemCaFile(const std::string& path) {
        if (const char* old = getenv("SSL_CERT_FILE")) {
            previous_ = old;
        }
        setenv("SSL_CERT_FILE", path.c_str(), 1);
    }
    // Puts the environment back for the tests that follow in the same process; a variable that was
    // unset is removed again instead of being left as an empty value.
    ~SystemCaFile() {
        if (previous_) {
            setenv("SSL_CERT_FILE", previous_->c_str(), 1);
        } else {
            unsetenv("SSL_CERT_FILE");
        }
    }

private:
    // Empty optional means the variable was not set, which is different from set to an empty
    // string.
    std::optional<std::string> previous_;
};

struct SystemCaCase {
    const char* name;
    std::uint32_t flags;
    Status expected;
};

class LinkLlTlsSystemCas : public testing::TestWithParam<SystemCaCase> {};

// No TLS configuration is given to the session, so the file named by the environment is the only
// place where the CA can be found, and the flag alone decides the outcome.
TEST_P(LinkLlTlsSystemCas, LoadsTheSystemLocationsUnlessSwitchedOff) {
    const Pki& pki = Pki::get();
    TestTempDir temp;
    // Set before the session connects, and declared ahead of peer and session so that it is
    // destroyed after them and the variable holds for their whole lifetime.
    SystemCaFile systemCas(temp.write("system.pem", pki.ca.certificatePem()).string());
    LoopbackWorkstation::Options options;
    options.tls = CertificateFactory::identity(pki.server);
    LoopbackWorkstation peer(options);
    testing::internal::CaptureStderr();
    TlsLinkLlSession session("localhost", peer.port(), GetParam().flags, "", "");
    const Status status = session.connect();
    session.disconnect();
    // The text is discarded, but the call is needed to end the capture; the failing case would
    // otherwise clutter the test output.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, GetParam().expected);
}

// The two cases differ in one flag, so a different status can come only from loading or not
// loading the system locations.
INSTANTIATE_TEST_SUITE_P(Flags, LinkLlTlsSystemCas,
                         testing::Values(SystemCaCase{"SystemCasOn", Flags::USE_SSL, Status::OK},
                                         SystemCaCase{"SystemCasOff", Flags::USE_SSL | Flags::SSL_DO_NOT_USE_SYSTEM_CAS,
                                                      Status::TLS_HANDSHAKE_FAILED}),
                         ByRowName{});

TEST(LinkLlTlsSetup, OverlongServerNameFailsTheSetup) {
    const Pki& pki = Pki::get();
    LoopbackWorkstation::Options options;
    options.tls = CertificateFactory::identity(pki.server);
    LoopbackWorkstation peer(options);
    TlsLinkLlSession session("127.0.0.1", peer.port(),
                             Flags::USE_SSL | Flags::SSL_DO_NOT_USE_SYSTEM_CAS | Flags::SSL_VERIFY_CUSTOM_HOSTNAME, "",
                             "");
    TlsConfiguration configuration;
    // 305 characters, more than the 255 that OpenSSL accepts for a server name. The failure thus
    // comes while the connection is being prepared, and has its own status apart from a failed
    // handshake.
    configuration.certificate_hostname = std::string(300, 'a') + ".test";
    session.getSsl()->setTlsConfiguration(configuration);
    EXPECT_EQ(session.connect(), Status::TLS_SETUP_FAILED);
    session.disconnect();
}

TEST(LinkLlTlsSetup, SilentPeerFailsTheHandshakeAtItsLimit) {
    const Pki& pki = Pki::get();
    LoopbackWorkstation::Options options;
    options.tls = CertificateFactory::identity(pki.server);
    LoopbackWorkstation peer(options);
    // Has to precede the connect, or the peer could already have answered the handshake.
    peer.staySilentAfterAccept();
    TlsLinkLlSession session("localhost", peer.port(), Flags::USE_SSL | Flags::SSL_DO_NOT_USE_SYSTEM_CAS, "", "");
    session.setTimeLimitsForTesting(transport_test::quickLimits());
    testing::internal::CaptureStderr();
    const Status status = session.connect();
    // The failure is written right after the result is set; the worker's end orders it.
    session.disconnect();
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, Status::TLS_HANDSHAKE_FAILED);
    // rfind with position 0 tests for a prefix: the failure message must be the first thing
    // written, with no other diagnostic before it.
    EXPECT_EQ(diagnostics.rfind("SSL/TLS handshake failed: ", 0), 0u) << diagnostics;
    // The certificate never arrived, so nothing may claim it was trusted.
    const TlsVerificationResult& result = session.getSsl()->getLastVerifictionResult();
    EXPECT_FALSE(result.trusted_by_system);
    EXPECT_EQ(result.error_message, "certificate was not verified");
    EXPECT_TRUE(result.chain.empty());
}

}  // namespace
