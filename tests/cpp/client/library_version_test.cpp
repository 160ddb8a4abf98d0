#include "client/library_version.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "client/vorlan_link.hpp"
#include "json_common/protocol/protocol_version.hpp"
#include "support/naming/case_name.hpp"

namespace {

struct VersionTextCase {
    const char* name;
    std::function<std::string()> query;
    const char* expected;
};

class VersionText : public ::testing::TestWithParam<VersionTextCase> {};

TEST_P(VersionText, IsTheBuildsConstant) {
    EXPECT_EQ(GetParam().query(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionText,
    ::testing::Values(VersionTextCase{"Version", LibraryVersion::getVersion, "1.0.0+00000000"},
                      VersionTextCase{"BuildId", LibraryVersion::getBuildId, "00000000"},
                      VersionTextCase{"GitRevision", LibraryVersion::getGitRevision, "00000000+"},
                      VersionTextCase{"Branch", LibraryVersion::getBranch, "HEAD"},
                      VersionTextCase{"ProtocolVersionString", LibraryVersion::getProtocolVersionString, "12"},
                      VersionTextCase{"ClientLibraryVersion", VorlanLink::getLibraryVersion, "1.0.0+00000000"}),
    ByRowName{});

TEST(LibraryVersion, ProtocolVersionIsTheOneTheUpgradeAnnounces) {
    EXPECT_EQ(LibraryVersion::getProtocolVersion(), 12);
    EXPECT_EQ(VorlanLink::getSupportedProtocolVersion(), 12);
    EXPECT_EQ(static_cast<unsigned>(LibraryVersion::getProtocolVersion()), ProtocolVersion::library());
}

struct AddressCase {
    const char* name;
    const char* text;
    bool isAddress;
};

class IpAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(IpAddress, IsRecognisedWithoutASession) {
    EXPECT_EQ(VorlanLink::isIpAddress(GetParam().text), GetParam().isAddress);
}

INSTANTIATE_TEST_SUITE_P(Table, IpAddress,
                         ::testing::Values(AddressCase{"DottedIpv4", "192.168.7.20", true},
                                           AddressCase{"Ipv6Loopback", "::1", true},
                                           AddressCase{"Ipv6Full", "fe80::1ff:fe23:4567:890a", true},
                                           AddressCase{"HostName", "workstation.local", false},
                                           AddressCase{"Empty", "", false},
                                           AddressCase{"Ipv4OutOfRange", "256.1.1.1", false}),
                         ByRowName{});

TEST(DatasetCastError, IsTheFixedUnexpectedException) {
    EXPECT_EQ(VorlanLink::datasetCastError(),
              ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION, "an unexpected exception occured: {0}",
                          "dataset type cast failed"));
}

}  // namespace
