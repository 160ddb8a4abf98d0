// The operating system's CAs, found where OpenSSL's default verify paths find them: the CA file that
// SSL_CERT_FILE names is trusted, and one that is no regular file is left out at once instead of
// holding the session's making.
//
// Each case runs in a process of its own (GoogleTest's re-executing death-test style), so that the
// environment it changes is seen by no other test and changed while no other thread runs.

#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <array>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "session_probe.hpp"
#include "support/naming/case_name.hpp"
#include "support/transport/certificate_factory.hpp"
#include "support/transport/loopback_workstation.hpp"
#include "transport/link_ll_session.hpp"
#include "transport/vorlan_link_connection_flags.hpp"

namespace {

using Flags = VorlanLinkConnectionFlags;
using Status = VorlanLinkServiceStatusEnum;

// Connects to a TLS workstation whose certificate `ca` signed, trusting the system's CAs alone, and
// ends the process with 0 when the outcome is `expected`, 1 when it is another and 2 when the
// connect did not end in time.
[[noreturn]] void connectTrustingTheSystem(const TestCertificate& ca, Status expected) {
    LoopbackWorkstation::Options options;
    options.tls = CertificateFactory::identity(CertificateFactory::makeServer(ca));
    LoopbackWorkstation peer(options);
    auto outcome = std::async(std::launch::async, [&peer] {
        TlsLinkLlSession session("127.0.0.1", peer.port(), Flags::USE_SSL, "", "");
        session.setTimeLimitsForTesting(transport_test::quickLimits());
        const Status status = session.connect();
        session.disconnect();
        return status;
    });
    if (outcome.wait_for(transport_test::WAIT) != std::future_status::ready) std::_Exit(2);
    std::_Exit(outcome.get() == expected ? 0 : 1);
}

// The CA's certificate with trust settings of its own, as a "TRUSTED CERTIFICATE" entry of a system
// bundle carries them: trusted or refused for servers.
std::string withServerTrust(const std::string& caPem, bool trusted) {
    BIO* in = BIO_new_mem_buf(caPem.data(), static_cast<int>(caPem.size()));
    X509* certificate = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    if (certificate == nullptr) return {};
    ASN1_OBJECT* serverAuth = OBJ_nid2obj(NID_server_auth);
    if (trusted) {
        X509_add1_trust_object(certificate, serverAuth);
    } else {
        X509_add1_reject_object(certificate, serverAuth);
    }
    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio_X509_AUX(out, certificate);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(out);
    X509_free(certificate);
    return pem;
}

// A folder of CA files named by their subjects' hashes, as SSL_CERT_DIR names one.
std::string hashedFolderWith(const TestTempDir& folder, const std::string& caPem) {
    BIO* in = BIO_new_mem_buf(caPem.data(), static_cast<int>(caPem.size()));
    X509* certificate = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    if (certificate == nullptr) return {};
    std::array<char, 16> name{};
    std::snprintf(name.data(), name.size(), "%08lx.0", X509_subject_name_hash(certificate));
    X509_free(certificate);
    ::mkdir((folder.path() / "hashed").c_str(), 0700);
    (void)folder.write(std::string("hashed/") + name.data(), caPem);
    return (folder.path() / "hashed").string();
}

struct FileCase {
    const char* name;
    // Makes what SSL_CERT_FILE names, in `folder`; `caPem` is the PEM text of the server's CA.
    std::function<std::string(const TestTempDir& folder, const std::string& caPem)> make;
    Status status;
};

class SystemAuthoritiesFile : public testing::TestWithParam<FileCase> {};

TEST_P(SystemAuthoritiesFile, IsTrustedWhenItHoldsTheCaAndLeftOutAtOnceOtherwise) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const FileCase& c = GetParam();
    EXPECT_EXIT(
        {
            TestTempDir folder;
            const TestCertificate ca = CertificateFactory::makeCa();
            ::setenv("SSL_CERT_FILE", c.make(folder, ca.certificatePem()).c_str(), 1);
            connectTrustingTheSystem(ca, c.status);
        },
        testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, SystemAuthoritiesFile,
    testing::Values(FileCase{"HoldingTheCa",
                             [](const TestTempDir& folder, const std::string& caPem) {
                                 return folder.write("system.pem", caPem).string();
                             },
                             Status::OK},
                    // A FIFO without a writer would hold an open for reading for ever.
                    FileCase{"Fifo",
                             [](const TestTempDir& folder, const std::string&) {
                                 const std::string path = (folder.path() / "system.pem").string();
                                 ::mkfifo(path.c_str(), 0600);
                                 return path;
                             },
                             Status::TLS_HANDSHAKE_FAILED},
                    FileCase{"Missing",
                             [](const TestTempDir& folder, const std::string&) {
                                 return (folder.path() / "missing.pem").string();
                             },
                             Status::TLS_HANDSHAKE_FAILED},
                    // The trust settings of a bundle's entries hold as OpenSSL's own
                    // loading of the file keeps them.
                    FileCase{"TrustedForServers",
                             [](const TestTempDir& folder, const std::string& caPem) {
                                 return folder.write("system.pem", withServerTrust(caPem, true)).string();
                             },
                             Status::OK},
                    FileCase{"RefusedForServers",
                             [](const TestTempDir& folder, const std::string& caPem) {
                                 return folder.write("system.pem", withServerTrust(caPem, false)).string();
                             },
                             Status::TLS_HANDSHAKE_FAILED},
                    // Without the file, the hashed folder that SSL_CERT_DIR names.
                    FileCase{"InTheHashedFolder",
                             [](const TestTempDir& folder, const std::string& caPem) {
                                 ::setenv("SSL_CERT_DIR", hashedFolderWith(folder, caPem).c_str(), 1);
                                 return (folder.path() / "missing.pem").string();
                             },
                             Status::OK}),
    ByRowName{});

}  // namespace
