/*
 * Runs the link rule over a table of folder modes and owners, always for the same follower. Each
 * row fills two stat structures by hand, one for the folder and one for the link, so no files,
 * links or second user account are needed. The rows change one condition at a time.
 */
#include "file_io/link_protection.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>

#include "support/naming/case_name.hpp"

namespace {

constexpr uid_t OWNER = 1000;
constexpr uid_t OTHER = 1001;
constexpr uid_t FOLLOWER = 1002;

struct FollowCase {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;
    bool followed;
};

void PrintTo(const FollowCase& row, std::ostream* out) {
    *out << row.name;
}

class LinkFollowing : public testing::TestWithParam<FollowCase> {};

TEST_P(LinkFollowing, IsRefusedOnlyForAnotherUsersLinkInASharedStickyFolder) {
    const FollowCase& row = GetParam();
    struct stat folder {};
    folder.st_mode = S_IFDIR | row.folderMode;
    folder.st_uid = row.folderOwner;
    struct stat link {};
    link.st_mode = S_IFLNK | 0777;
    link.st_uid = row.linkOwner;
    EXPECT_EQ(LinkProtection::mayFollow(folder, link, FOLLOWER), row.followed);
}

// A refusal needs both the sticky bit and write permission for others: 01777 has both, 0777 lacks
// the first and 01775 the second. Even then a link owned by the follower or by the folder's owner
// is followed.
INSTANTIATE_TEST_SUITE_P(
    LinkProtection, LinkFollowing,
    testing::Values(FollowCase{"OtherUsersLinkInASharedStickyFolder", 01777, OWNER, OTHER, false},
                    FollowCase{"OtherUsersLinkInASharedStickyFolderOfTheFollower", 01777, FOLLOWER, OTHER, false},
                    FollowCase{"OwnLinkInASharedStickyFolder", 01777, OWNER, FOLLOWER, true},
                    FollowCase{"FolderOwnersLinkInASharedStickyFolder", 01777, OWNER, OWNER, true},
                    FollowCase{"OtherUsersLinkInASharedFolderWithoutStickyBit", 0777, OWNER, OTHER, true},
                    FollowCase{"OtherUsersLinkInAStickyFolderOnlyItsGroupWrites", 01775, OWNER, OTHER, true},
                    FollowCase{"OtherUsersLinkInAPrivateFolder", 0755, OWNER, OTHER, true}),
    ByRowName{});

}  // namespace
