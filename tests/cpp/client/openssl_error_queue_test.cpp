// The calling thread's OpenSSL error queue belongs to the host as much as to the library: every
// call leaves it as it was before the call, with the library's own errors taken off and the host's
// entries still there.

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/vorlan_link.hpp"
#include "scripted_workstation.hpp"
#include "support/naming/case_name.hpp"
#include "support/transport/certificate_factory.hpp"
#include "transport/link_ll_ssl_impl.hpp"
#include "transport/tls_configuration.hpp"
#include "transport/vorlan_link_connection_flags.hpp"

namespace {

using Flags = VorlanLinkConnectionFlags;

// A CA certificate whose body is cut short: its PEM frame reads, its DER does not, and OpenSSL
// queues several errors for it.
std::string damaged(const std::string& pem) {
    const std::size_t bodyStart = pem.find('\n') + 1;
    const std::size_t footer = pem.find("-----END");
    const std::size_t cut = pem.find('\n', bodyStart + 3 * 65);
    return pem.substr(0, cut + 1) + pem.substr(footer);
}

struct Pki {
    TestCertificate ca = CertificateFactory::makeCa();
    TestCertificate server = CertificateFactory::makeServer(ca);
    TestCertificate other = CertificateFactory::makeCa("Other Root");

    // Trusts the CA; the damaged one beside it is reported and skipped.
    TlsConfiguration bundleWithDamagedCertificate() const {
        TlsConfiguration configuration;
        configuration.trusted_ca_certificates = {ca.certificatePem() + damaged(other.certificatePem())};
        return configuration;
    }

    static const Pki& get() {
        static const Pki pki;
        return pki;
    }
};

// The host's own entry, as its TLS code would leave one: a library, a reason and a text.
constexpr int HOST_REASON = SSL_R_UNEXPECTED_EOF_WHILE_READING;
constexpr const char* HOST_TEXT = "the host's own connection";

void putHostEntry() {
    ERR_new();
    ERR_set_debug("host.c", 17, "hostRead");
    ERR_set_error(ERR_LIB_SSL, HOST_REASON, "%s", HOST_TEXT);
}

struct QueueEntry {
    unsigned long code;
    std::string data;
};

std::vector<QueueEntry> takeQueue() {
    std::vector<QueueEntry> entries;
    const char* data = nullptr;
    int flags = 0;
    while (const unsigned long code = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) {
        entries.push_back({code, (flags & ERR_TXT_STRING) != 0 && data != nullptr ? data : ""});
    }
    return entries;
}

struct CallCase {
    const char* name;
    // What the call needs made beforehand (a client, configured), or nothing.
    std::function<std::shared_ptr<VorlanLink>(const ScriptedWorkstation&)> client;
    // The call of the library, on the test's thread.
    std::function<void(VorlanLink*)> call;
};

class CallerErrorQueue : public testing::TestWithParam<std::tuple<CallCase, bool>> {
protected:
    void SetUp() override { ERR_clear_error(); }
    void TearDown() override { ERR_clear_error(); }
};

TEST_P(CallerErrorQueue, IsLeftAsTheCallFoundIt) {
    const auto& [c, withHostEntry] = GetParam();
    LoopbackWorkstation::Options options;
    options.tls = CertificateFactory::identity(Pki::get().server);
    ScriptedWorkstation workstation(options);

    testing::internal::CaptureStderr();
    const std::shared_ptr<VorlanLink> link = c.client ? c.client(workstation) : nullptr;
    ERR_clear_error();
    if (withHostEntry) putHostEntry();
    c.call(link.get());
    const std::vector<QueueEntry> left = takeQueue();
    if (link) link->disconnect();
    (void)testing::internal::GetCapturedStderr();

    if (!withHostEntry) {
        EXPECT_TRUE(left.empty()) << "the call left " << left.size()
                                  << " entries, the first: " << ERR_reason_error_string(left.front().code);
        return;
    }
    ASSERT_EQ(left.size(), 1u) << "the host's entry alone stays";
    EXPECT_EQ(ERR_GET_LIB(left[0].code), ERR_LIB_SSL);
    EXPECT_EQ(ERR_GET_REASON(left[0].code), HOST_REASON);
    EXPECT_EQ(left[0].data, HOST_TEXT);
}

std::function<std::shared_ptr<VorlanLink>(const ScriptedWorkstation&)> tlsClient(unsigned flags, bool configured) {
    return [flags, configured](const ScriptedWorkstation& workstation) {
        auto link = std::make_shared<VorlanLink>("127.0.0.1", workstation.port(), flags, "", "");
        if (configured) link->sslSetTlsConfiguration(Pki::get().bundleWithDamagedCertificate());
        return link;
    };
}

constexpr unsigned OWN_AUTHORITIES = Flags::USE_SSL | Flags::SSL_DO_NOT_USE_SYSTEM_CAS;

const CallCase CALLS[] = {
    {"SetTlsConfiguration", tlsClient(OWN_AUTHORITIES, false),
     [](VorlanLink* link) { link->sslSetTlsConfiguration(Pki::get().bundleWithDamagedCertificate()); }},
    {"Connect", tlsClient(OWN_AUTHORITIES, true),
     [](VorlanLink* link) {
         const ErrorObject connected = link->connect();
         EXPECT_TRUE(connected.isNone()) << connected.getMessageFormatted();
     }},
    {"ConnectWithTheSystemAuthorities", tlsClient(Flags::USE_SSL, true),
     [](VorlanLink* link) {
         const ErrorObject connected = link->connect();
         EXPECT_TRUE(connected.isNone()) << connected.getMessageFormatted();
     }},
    {"TlsPolicyOfASession", nullptr,
     [](VorlanLink*) {
         const std::uint32_t flags = Flags::USE_SSL;
         LinkLlSslImpl policy(flags);
         policy.setTlsConfiguration(Pki::get().bundleWithDamagedCertificate());
     }},
    {"CheckOfAConfiguration", nullptr,
     [](VorlanLink*) { LinkLlSslImpl::checkTlsConfiguration(Pki::get().bundleWithDamagedCertificate()); }},
};

INSTANTIATE_TEST_SUITE_P(Calls, CallerErrorQueue, testing::Combine(testing::ValuesIn(CALLS), testing::Bool()),
                         [](const testing::TestParamInfo<CallerErrorQueue::ParamType>& row) {
                             return std::string(std::get<0>(row.param).name) +
                                    (std::get<1>(row.param) ? "_WithHostEntry" : "_OnAnEmptyQueue");
                         });

}  // namespace
