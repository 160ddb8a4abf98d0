/*
 * Checks the version, revision, branch and protocol values the library reports, plus two static
 * helpers of the client that need no connection. The expected commit and branch come from running
 * git through a shell while the test runs, so the result depends on the state of the source tree
 * at that moment. When git cannot name this tree as its own top level, the first test expects
 * fixed placeholder texts and stops there. The remaining tests compare against constants and use
 * neither git nor a workstation.
 */
#include "client/library_version.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "client/vorlan_link.hpp"
#include "json_common/protocol/protocol_version.hpp"
#include "support/naming/case_name.hpp"

namespace {

// What git says of the clone the tests are built from, asked when the test runs; empty when git
// fails (no git, no repository, no commit).
std::optional<std::string> git(const std::string& arguments) {
    // The shell splits and unquotes `arguments`, so callers can pass several words and must quote
    // special characters themselves, as the --format calls below do.
    const std::string command =
        std::string("'") + VORLAN_GIT + "' -C '" + VORLAN_SOURCE_DIR + "' " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    // A longer output arrives in pieces: 10000 bytes, for example, as 4096, 4096 and 1808. A read
    // of 0 ends the loop.
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // A git that cannot be started also ends here, because popen only starts the shell, which then
    // exits with a non-zero status. Output read before a failure is dropped.
    if (pclose(pipe) != 0) return std::nullopt;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The version texts name the commit of this clone, and the texts of a build without git only
// where git knows no commit of this very tree.
TEST(LibraryVersion, TextsNameTheCommitOfThisClone) {
    // git() puts this path between single quotes, and a quote inside it would end the shell word
    // early.
    ASSERT_EQ(std::string_view(VORLAN_SOURCE_DIR).find('\''), std::string_view::npos) << "no quote in the path";
    std::optional<std::string> top;
    if (*VORLAN_GIT != '\0') top = git("rev-parse --show-toplevel");
    std::error_code error;
    // Run inside a tree without its own repository, git reports an enclosing one, so finding a top
    // level is not enough. Canonical paths keep symbolic links from making equal directories look
    // different.
    if (!top || std::filesystem::canonical(*top, error) != std::filesystem::canonical(VORLAN_SOURCE_DIR, error)) {
        EXPECT_EQ(LibraryVersion::getVersion(), "1.0.0+00000000");
        EXPECT_EQ(LibraryVersion::getBuildId(), "00000000");
        EXPECT_EQ(LibraryVersion::getGitRevision(), "00000000+");
        EXPECT_EQ(LibraryVersion::getBranch(), "HEAD");
        return;
    }
    const std::optional<std::string> commit = git("rev-parse HEAD");
    ASSERT_TRUE(commit && commit->size() >= 8);
    const std::string id = commit->substr(0, 8);
    const char* const rebuild = "the library was built from another commit: rebuild after committing";
    EXPECT_EQ(LibraryVersion::getBuildId(), id) << rebuild;
    EXPECT_EQ(LibraryVersion::getVersion(), "1.0.0+" + id) << rebuild;
    EXPECT_EQ(VorlanLink::getLibraryVersion(), "1.0.0+" + id) << rebuild;

    // A tree changed now may have been built before the change, so only a clean one pins the form.
    const std::optional<std::string> changes = git("--no-optional-locks status --porcelain --untracked-files=no");
    // An empty text means no tracked file changed, while nullopt means git failed, so the two must
    // be told apart.
    ASSERT_TRUE(changes);
    if (changes->empty()) {
        EXPECT_EQ(LibraryVersion::getGitRevision(), id);
    } else {
        EXPECT_THAT(LibraryVersion::getGitRevision(), testing::AnyOf(id, id + "+"));
    }

    // On a detached HEAD symbolic-ref exits non-zero, which git() turns into nullopt, leading to
    // the branch below.
    if (const std::optional<std::string> branch = git("symbolic-ref -q --short HEAD")) {
        EXPECT_EQ(LibraryVersion::getBranch(), *branch);
    } else if (LibraryVersion::getBranch() != "HEAD") {
        // Detached: the one branch that points at the commit.
        const std::string pointing =
            git("for-each-ref --points-at HEAD --format='%(refname:lstrip=2)' refs/heads").value_or("") + "\n" +
            git("for-each-ref --points-at HEAD --format='%(refname:lstrip=3)' refs/remotes").value_or("");
        // The newlines around both texts force a whole-line match, so "main" is not found in
        // "maintenance". Stripping makes refs/heads/main and refs/remotes/origin/main both read
        // "main".
        EXPECT_NE(("\n" + pointing + "\n").find("\n" + LibraryVersion::getBranch() + "\n"), std::string::npos)
            << LibraryVersion::getBranch() << " does not point at " << id;
    }
}

TEST(LibraryVersion, ProtocolVersionTextIsTwelve) {
    EXPECT_EQ(LibraryVersion::getProtocolVersionString(), "12");
}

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
