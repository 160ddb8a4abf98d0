/*
 * Checks LinkLlSslImpl without opening a connection. One half passes certificates built at run
 * time by CertificateFactory to the static functions and compares the fingerprint or the extracted
 * fields with what the certificate was built from. The other half makes a policy object from
 * connection flags, hands it a TlsConfiguration, and then looks at the chosen host name or at the
 * certificates in its OpenSSL store. Entries that fail to load show up only on stderr, so those
 * tests capture stderr around setTlsConfiguration and compare the text.
 */
#include "transport/link_ll_ssl_impl.hpp"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/files/file_trouble.hpp"
#include "support/naming/case_name.hpp"
#include "support/transport/certificate_factory.hpp"
#include "transport/vorlan_link_connection_flags.hpp"

namespace {

using namespace std::chrono;
using Flags = VorlanLinkConnectionFlags;

// Builds the expected times from calendar fields counted from the Unix epoch in UTC, so the local
// time zone plays no part. The result must fit the clock's own tick: rows beyond that range use
// time_point::min() or max() instead of this helper.
system_clock::time_point utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
    return system_clock::time_point{sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss}};
}

// The error code before a verification is 0, which is also OpenSSL's X509_V_OK. The code alone
// would therefore read as success; the false trust flag and the message are what tell the two
// states apart.
TEST(TlsVerificationResult, BeforeAnyVerificationClaimsNoTrust) {
    const std::uint32_t flags = Flags::USE_SSL | Flags::SSL_DO_NOT_USE_SYSTEM_CAS;
    LinkLlSslImpl policy(flags);
    const TlsVerificationResult& result = policy.getLastVerifictionResult();
    EXPECT_FALSE(result.trusted_by_system);
    EXPECT_EQ(result.error_depth, 0);
    EXPECT_EQ(result.openssl_error_code, 0);
    EXPECT_EQ(result.error_message, "certificate was not verified");
    EXPECT_TRUE(result.chain.empty());
    EXPECT_FALSE(TlsVerificationResult{}.trusted_by_system);
}

// A SHA-256 digest has 32 bytes: 32 pairs of digits and 31 colons make 95 characters. Each group
// of three ends in its colon, so the colons stand at 2, 5, 8 and so on up to 92, where the index
// modulo 3 is 2.
TEST(ComputeCertFingerprint, IsThirtyTwoUppercasePairsJoinedByColons) {
    const TestCertificate ca = CertificateFactory::makeCa();
    const TestCertificate server = CertificateFactory::makeServer(ca);
    const std::string fingerprint = LinkLlSslImpl::computeCertFingerprint(server.x509());
    EXPECT_EQ(fingerprint.size(), 95u);
    for (std::size_t i = 0; i < fingerprint.size(); ++i) {
        const char c = fingerprint[i];
        if (i % 3 == 2) {
            EXPECT_EQ(c, ':') << i;
        } else {
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << i;
        }
    }
    EXPECT_EQ(fingerprint, server.fingerprint());
    EXPECT_NE(fingerprint, LinkLlSslImpl::computeCertFingerprint(ca.x509()));
    // No certificate gives an empty string, not a crash and not a fingerprint of nothing.
    EXPECT_EQ(LinkLlSslImpl::computeCertFingerprint(nullptr), "");
}

// Allow-list entries: every usual spelling of one fingerprint becomes the computed form; nothing
// else becomes any fingerprint.
TEST(CanonicalFingerprint, TakesTheUsualSpellingsOfOneFingerprintAndNothingElse) {
    const TestCertificate server = CertificateFactory::makeServer(CertificateFactory::makeCa());
    const std::string computed = server.fingerprint();
    std::string bare = computed;
    std::erase(bare, ':');
    std::string lower = computed;
    // The cast to unsigned char matters because std::tolower is undefined for a negative char
    // value other than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string lowerBare = bare;
    for (char& c : lowerBare) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The last spelling adds blanks in front and a tab behind, as an entry copied from elsewhere
    // might have; surrounding white space must not count.
    for (const std::string& spelling : {computed, bare, lower, lowerBare, "  " + lower + "\t"}) {
        EXPECT_EQ(LinkLlSslImpl::canonicalFingerprint(spelling), computed) << spelling;
    }
    // Index 5 is the second colon: two digits, a colon, two digits, a colon. All 64 digits remain,
    // so only the uneven use of colons can cause the refusal.
    std::string oneColonMissing = computed;
    oneColonMissing.erase(5, 1);
    std::string dashed = computed;
    std::ranges::replace(dashed, ':', '-');
    std::string notHex = bare;
    notHex[10] = 'g';
    // Near misses, one rule broken in each: nothing at all, only blanks, 20 pairs instead of 32
    // (20 * 3 - 1 = 59 characters), one pair too many, then wrong separators, a wrong digit, and a
    // colon in place of the first digit, which keeps the length at 64.
    for (const std::string& other : {std::string(), std::string("   "), computed.substr(0, 59), bare + "00",
                                     oneColonMissing, dashed, notHex, ":" + bare.substr(1)}) {
        // The answer has to be nullopt and not an empty string, since an empty string is what
        // computeCertFingerprint returns for a null certificate and the two could then compare
        // equal.
        EXPECT_EQ(LinkLlSslImpl::canonicalFingerprint(other), std::nullopt) << other;
    }
}

// The issuer gets a name of its own, so a mix-up of subject and issuer would show. The serial
// 0x1234AB must come back as upper-case hex digits without a prefix.
TEST(ExtractCertDetails, ReadsNamesSerialKeyAndPem) {
    const TestCertificate ca = CertificateFactory::makeCa("Details CA");
    CertificateSpec spec;
    spec.commonName = "ws.example.test";
    spec.dnsNames = {"ws.example.test", "alt.example.test"};
    spec.ipAddresses = {"127.0.0.1"};
    spec.serial = 0x1234AB;
    spec.notBefore = "20200101000000Z";
    spec.notAfter = "20491231235959Z";
    const TestCertificate server = CertificateFactory::make(spec, &ca);

    const TlsCertificateInfo info = LinkLlSslImpl::extractCertDetails(server.x509());
    // The names are expected with the common name first and a comma without a space between the
    // parts.
    EXPECT_EQ(info.subject_dn, "CN=ws.example.test,O=Vorlan Test");
    EXPECT_EQ(info.issuer_dn, "CN=Details CA,O=Vorlan Test");
    EXPECT_EQ(info.common_name, "ws.example.test");
    EXPECT_EQ(info.valid_from, utc(2020, 1, 1));
    EXPECT_EQ(info.valid_until, utc(2049, 12, 31, 23, 59, 59));
    EXPECT_FALSE(info.is_expired);
    EXPECT_EQ(info.serial_number, "1234AB");
    EXPECT_EQ(info.sha256_fingerprint, server.fingerprint());
    EXPECT_EQ(info.public_key_type, "EC");
    EXPECT_EQ(info.public_key_bits, 256);
    // The IP address entry is not a DNS name.
    EXPECT_EQ(info.sans, (std::vector<std::string>{"ws.example.test", "alt.example.test"}));
    EXPECT_EQ(info.pem_string, server.certificatePem());
}

// The common name is optional in a subject: the field stays empty while the subject still lists
// the organisation. The spec sets no alternative names either, so that list is empty too.
TEST(ExtractCertDetails, SubjectWithoutCommonNameGivesEmptyName) {
    CertificateSpec spec;
    spec.commonName.clear();
    const TlsCertificateInfo info = LinkLlSslImpl::extractCertDetails(CertificateFactory::make(spec).x509());
    EXPECT_EQ(info.common_name, "");
    EXPECT_EQ(info.subject_dn, "O=Vorlan Test");
    EXPECT_TRUE(info.sans.empty());
}

TEST(ExtractCertDetails, ExpiredCertificateIsFlagged) {
    const TestCertificate ca = CertificateFactory::makeCa();
    EXPECT_TRUE(LinkLlSslImpl::extractCertDetails(CertificateFactory::makeExpiredServer(ca).x509()).is_expired);
}

// `kind` and `rsaBits` go into the certificate's spec; `type` and `bits` are what must be read
// back. Rows for other kinds than RSA leave `rsaBits` at 0.
struct KeyCase {
    const char* name;
    TestKeyKind kind;
    int rsaBits;
    const char* type;
    int bits;
};

class ExtractCertDetailsKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(ExtractCertDetailsKeys, NamesTheKeyTypeAndSize) {
    CertificateSpec spec;
    spec.key = GetParam().kind;
    spec.rsaBits = GetParam().rsaBits;
    const TlsCertificateInfo info = LinkLlSslImpl::extractCertDetails(CertificateFactory::make(spec).x509());
    EXPECT_EQ(info.public_key_type, GetParam().type);
    EXPECT_EQ(info.public_key_bits, GetParam().bits);
}

INSTANTIATE_TEST_SUITE_P(KeyTypes, ExtractCertDetailsKeys,
                         testing::Values(KeyCase{"Ec", TestKeyKind::EC_P256, 0, "EC", 256},
                                         KeyCase{"Rsa", TestKeyKind::RSA, 1024, "RSA", 1024},
                                         KeyCase{"Ed25519", TestKeyKind::ED25519, 0, "Ed25519", 256}),
                         ByRowName{});

// The two strings are certificate times in the form YYYYMMDDHHMMSSZ, and `from` and `until` are
// the time points they must turn into, after any clamping.
struct ValidityCase {
    const char* name;
    const char* notBefore;
    const char* notAfter;
    system_clock::time_point from;
    system_clock::time_point until;
};

class ExtractCertDetailsValidity : public testing::TestWithParam<ValidityCase> {};

// Dates beyond what a nanosecond time point holds saturate instead of wrapping around.
TEST_P(ExtractCertDetailsValidity, ConvertsOrClampsTheDates) {
    CertificateSpec spec;
    spec.notBefore = GetParam().notBefore;
    spec.notAfter = GetParam().notAfter;
    const TlsCertificateInfo info = LinkLlSslImpl::extractCertDetails(CertificateFactory::make(spec).x509());
    EXPECT_EQ(info.valid_from, GetParam().from);
    EXPECT_EQ(info.valid_until, GetParam().until);
}

// A signed 64-bit count of nanoseconds ends 9223372036.85 s after the epoch, in the second
// 2262-04-11 23:47:16. That second still converts exactly; the next one becomes max(), and the
// year 1600 becomes min(). The first row's end is 2^31 seconds, one more than a signed 32-bit
// count holds.
INSTANTIATE_TEST_SUITE_P(Dates, ExtractCertDetailsValidity,
                         testing::Values(ValidityCase{"Epoch", "19700101000000Z", "20380119031408Z",
                                                      system_clock::time_point{}, utc(2038, 1, 19, 3, 14, 8)},
                                         ValidityCase{"NeverExpires", "20240229120000Z", "99991231235959Z",
                                                      utc(2024, 2, 29, 12), system_clock::time_point::max()},
                                         ValidityCase{"JustAfterTheLastNanosecond", "22620411234716Z",
                                                      "22620411234717Z", utc(2262, 4, 11, 23, 47, 16),
                                                      system_clock::time_point::max()},
                                         ValidityCase{"BeforeTheFirstNanosecond", "16000101000000Z", "20300101000000Z",
                                                      system_clock::time_point::min(), utc(2030, 1, 1)}),
                         ByRowName{});

// The expiry flag has to survive the clamping. The year 9999, wrapped around in 64-bit
// nanoseconds, would land in the nineteenth century, and the certificate would read as long
// expired.
TEST(ExtractCertDetails, NeverExpiringServerReadsAsTheLatestTimePoint) {
    const TestCertificate ca = CertificateFactory::makeCa();
    const TlsCertificateInfo info =
        LinkLlSslImpl::extractCertDetails(CertificateFactory::makeNeverExpiringServer(ca).x509());
    EXPECT_EQ(info.valid_until, system_clock::time_point::max());
    EXPECT_FALSE(info.is_expired);
}

// `flags` is added to the flag that leaves out the system CAs, `configured` becomes
// certificate_hostname, and `warns` says whether the lookup must print its fallback line.
struct HostnameCase {
    const char* name;
    std::uint32_t flags;
    const char* configured;
    const char* expected;
    bool warns;
};

class ResolveVerificationHostname : public testing::TestWithParam<HostnameCase> {};

TEST_P(ResolveVerificationHostname, PicksTheNameToCheck) {
    const std::uint32_t flags = GetParam().flags | Flags::SSL_DO_NOT_USE_SYSTEM_CAS;
    LinkLlSslImpl policy(flags);
    TlsConfiguration configuration;
    configuration.certificate_hostname = GetParam().configured;
    policy.setTlsConfiguration(configuration);
    // Capturing starts after the configuration is set, so only what resolveVerificationHostname
    // prints is compared.
    testing::internal::CaptureStderr();
    const std::string name = policy.resolveVerificationHostname("10.1.2.3");
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(name, GetParam().expected);
    if (GetParam().warns) {
        EXPECT_EQ(diagnostics,
                  "SSL: SSL_VERIFY_CUSTOM_HOSTNAME is set but certificate_hostname is empty; falling back to the "
                  "connection host '10.1.2.3'\n");
    } else {
        EXPECT_EQ(diagnostics, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flags, ResolveVerificationHostname,
    testing::Values(HostnameCase{"ConnectionHost", 0, "", "10.1.2.3", false},
                    HostnameCase{"ConfiguredNameNeedsTheFlag", 0, "ws.example.test", "10.1.2.3", false},
                    HostnameCase{"CustomName", Flags::SSL_VERIFY_CUSTOM_HOSTNAME, "ws.example.test", "ws.example.test",
                                 false},
                    HostnameCase{"CustomFlagWithoutName", Flags::SSL_VERIFY_CUSTOM_HOSTNAME, "", "10.1.2.3", true}),
    ByRowName{});

TEST(SetTlsConfiguration, ReportsEntriesThatCannotBeLoadedAndGoesOn) {
    const std::uint32_t flags = Flags::SSL_DO_NOT_USE_SYSTEM_CAS;
    LinkLlSslImpl policy(flags);
    TlsConfiguration configuration;
    configuration.trusted_ca_files = {"/nonexistent/vorlan-ca.pem"};
    // The good certificate comes last, after a missing file and a text that is no PEM, so it is
    // reached only if neither failure ends the loading.
    configuration.trusted_ca_certificates = {"not a certificate", CertificateFactory::makeCa().certificatePem()};
    testing::internal::CaptureStderr();
    policy.setTlsConfiguration(configuration);
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    // Only the start of each message is matched, as the reason after the colon is left open here.
    EXPECT_NE(diagnostics.find("SSL: could not load custom CA file '/nonexistent/vorlan-ca.pem': "), std::string::npos);
    EXPECT_NE(diagnostics.find("SSL: could not load in-memory CA certificate: "), std::string::npos);
    // One line per failed entry; the good certificate loads silently.
    EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 2);
}

// A CA file name that is no regular file is refused without waiting: a FIFO without a writer would
// hold the call for ever, and an endless device or a huge file would be read for ever. A file
// without a certificate is refused as before.
struct CaFileCase {
    const char* name;
    // Makes the entry in the scratch folder and returns its path.
    std::function<std::filesystem::path(const FileTrouble::ScratchFolder&)> make;
    // The end of the expected diagnostic, after the path; the test adds the fixed beginning and
    // the line break.
    const char* reason;
};

// GoogleTest prints the parameter of a failed case; without this it would fall back to the raw
// bytes of the struct.
void PrintTo(const CaFileCase& row, std::ostream* out) {
    *out << row.name;
}

class UnreadableCaFile : public testing::TestWithParam<CaFileCase> {};

TEST_P(UnreadableCaFile, IsReportedWithoutWaitingAndTheRestLoads) {
    const FileTrouble::ScratchFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::filesystem::path path = GetParam().make(folder);
    // An empty path means the entry could not be made. The test stops here, before the thread
    // starts.
    ASSERT_FALSE(path.empty());
    LinkLlSslImpl policy(Flags::SSL_DO_NOT_USE_SYSTEM_CAS);
    TlsConfiguration configuration;
    configuration.trusted_ca_files = {path.string()};
    configuration.trusted_ca_certificates = {CertificateFactory::makeCa().certificatePem()};
    // Should the call wait for a writer after all, a writer comes after 10 s: the hang ends as a
    // failure rather than holding the suite.
    std::promise<void> returned;
    std::future<void> done = returned.get_future();
    // A plain bool is enough: the rescuer alone writes it, and the test reads it only after
    // join().
    bool rescued = false;
    // From here to join() there must be no ASSERT: it would return from the test with the thread
    // still joinable, and std::thread's destructor would then end the whole program.
    std::thread rescuer([&] {
        if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return;
        rescued = true;
        // Opening the FIFO for writing releases a reader blocked in its own open, and closing it
        // gives that reader the end of the file. O_NONBLOCK keeps the rescuer from hanging in
        // turn: with no reader there the open fails at once.
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    });
    testing::internal::CaptureStderr();
    policy.setTlsConfiguration(configuration);
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    // Must come before join(), or the rescuer would sleep out its 10 s and report a rescue that
    // was not needed.
    returned.set_value();
    rescuer.join();
    EXPECT_FALSE(rescued) << "the call waited for a writer";
    // The whole output is compared, so a second message, for instance about the in-memory
    // certificate, would fail the test too.
    EXPECT_EQ(diagnostics, "SSL: could not load custom CA file '" + path.string() + "': " + GetParam().reason + "\n");
    // The in-memory certificate after it still loads.
    EXPECT_EQ(
        sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(policy.getSslContext().native_handle()))), 1);
}

// The lambdas run inside the test body, with that test's own scratch folder; nothing is created
// when the rows are registered.
INSTANTIATE_TEST_SUITE_P(
    Kinds, UnreadableCaFile,
    testing::Values(CaFileCase{"FifoWithoutAWriter",
                               [](const FileTrouble::ScratchFolder& folder) {
                                   // A FIFO that cannot be made gives an empty path, so the test
                                   // fails on its own check and not on a misleading diagnostic.
                                   return FileTrouble::makeFifo(folder / "ca.pem") ? folder / "ca.pem"
                                                                                   : std::filesystem::path();
                               },
                               "it is not a regular file"},
                    CaFileCase{"Directory", [](const FileTrouble::ScratchFolder& folder) { return folder.path(); },
                               "it is a directory"},
                    CaFileCase{"EndlessDevice",
                               [](const FileTrouble::ScratchFolder&) { return std::filesystem::path("/dev/zero"); },
                               "it is not a regular file"},
                    CaFileCase{"OverSixteenMebibytes",
                               [](const FileTrouble::ScratchFolder& folder) {
                                   // Sparse: the size without the bytes.
                                   std::filesystem::path path = folder / "huge.pem";
                                   // resize_file needs a file that exists, so an empty one is
                                   // written first.
                                   FileTrouble::writeContent(path, "");
                                   // 16777217 bytes, one more than 16 MiB: the smallest size that
                                   // the expected message describes.
                                   std::filesystem::resize_file(path, 16 * 1024 * 1024 + 1);
                                   return path;
                               },
                               "it holds more than 16 MiB, far more than any set of CA certificates"},
                    CaFileCase{"NoCertificateInIt",
                               [](const FileTrouble::ScratchFolder& folder) {
                                   FileTrouble::writeContent(folder / "text.pem", "not a certificate\n");
                                   return folder / "text.pem";
                               },
                               "it holds no PEM certificate"}),
    ByRowName{});

// A bundle loads every certificate in it, as a CA file always did.
TEST(SetTlsConfiguration, LoadsEveryCertificateOfACaFile) {
    const FileTrouble::ScratchFolder folder;
    ASSERT_FALSE(folder.path().empty());
    // Two PEM blocks one after the other in one file. A reader that stopped after the first would
    // leave 1 certificate in the store, not 2, and print nothing about it, so the count is checked
    // as well as stderr.
    FileTrouble::writeContent(folder / "bundle.pem",
                              CertificateFactory::makeCa("Vorlan Test CA One").certificatePem() +
                                  CertificateFactory::makeCa("Vorlan Test CA Two").certificatePem());
    LinkLlSslImpl policy(Flags::SSL_DO_NOT_USE_SYSTEM_CAS);
    TlsConfiguration configuration;
    configuration.trusted_ca_files = {(folder / "bundle.pem").string()};
    testing::internal::CaptureStderr();
    policy.setTlsConfiguration(configuration);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(
        sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(policy.getSslContext().native_handle()))), 2);
}

}  // namespace
