#include "file_io/file_replacement.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "file_io/file_descriptor.hpp"
#include "file_io/link_protection.hpp"
#include "file_io/temporary_file.hpp"
#include "fsync_recorder.hpp"
#include "support/files/file_trouble.hpp"
#include "support/naming/case_name.hpp"
#include "threads/wait_interruption.hpp"

namespace {

namespace fs = std::filesystem;
using FileReplacement::Step;
using FileTrouble::contentOf;
using FileTrouble::entriesOf;
using FileTrouble::ScratchFolder;
using FileTrouble::writeContent;

struct stat statusOf(const fs::path& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status;
}

TEST(FileReplacement, ReplacesTheContentKeepsThePermissionsAndLeavesOnlyTheTarget) {
    ScratchFolder folder;
    writeContent(folder / "out.bin", "old content that is longer");
    ::chmod((folder / "out.bin").c_str(), 0640);
    EXPECT_FALSE(FileReplacement::replaceWith(folder / "out.bin", "new"));
    EXPECT_EQ(contentOf(folder / "out.bin"), "new");
    EXPECT_EQ(statusOf(folder / "out.bin").st_mode & 07777, 0640u);
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"out.bin"});
}

// Set-user-ID belonged to the program that was there, not to new content.
TEST(FileReplacement, SetUserAndGroupIdAreNotCarriedOver) {
    ScratchFolder folder;
    writeContent(folder / "tool", "old");
    ::chmod((folder / "tool").c_str(), 06755);
    EXPECT_FALSE(FileReplacement::replaceWith(folder / "tool", "new"));
    EXPECT_EQ(statusOf(folder / "tool").st_mode & 07777, 0755u);
}

TEST(FileReplacement, MissingParentFoldersAreMade) {
    ScratchFolder folder;
    EXPECT_FALSE(FileReplacement::replaceWith(folder / "a" / "b" / "x.bin", "x"));
    EXPECT_EQ(contentOf(folder / "a" / "b" / "x.bin"), "x");
}

TEST(FileReplacement, AFolderBelowARegularFileCannotBeMade) {
    ScratchFolder folder;
    writeContent(folder / "plain", "x");
    const auto failure = FileReplacement::replaceWith(folder / "plain" / "sub" / "x.bin", "x");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, Step::FOLDER);
    EXPECT_EQ(failure->error, ENOTDIR);
    EXPECT_EQ(failure->folder, folder / "plain" / "sub");
    EXPECT_EQ(contentOf(folder / "plain"), "x");
}

TEST(FileReplacement, AFailingWriterKeepsTheOldFileAndLeavesNothingBehind) {
    ScratchFolder folder;
    writeContent(folder / "keep.bin", "precious");
    const auto failure = FileReplacement::replace(folder / "keep.bin",
                                                  [](int fd) { return ::write(fd, "partial", 7) == 7 ? EIO : errno; });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, Step::WRITE);
    EXPECT_EQ(failure->error, EIO);
    EXPECT_EQ(contentOf(folder / "keep.bin"), "precious");
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"keep.bin"});
}

// Every path below `folder`, relative to it, sorted: the whole tree a call may have left behind.
std::vector<std::string> treeOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(entry.path().lexically_relative(folder).native());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct MadeFoldersCase {
    const char* name;
    std::vector<const char*> existing;  // folders there before the call
    const char* target;
    const char* putMeanwhile;  // a file another writer puts into a made folder during the call, or none
    std::vector<std::string> left;
};

void PrintTo(const MadeFoldersCase& row, std::ostream* out) {
    *out << row.name;
}

class MadeFolders : public testing::TestWithParam<MadeFoldersCase> {};

// The writer fails only once the folders for the new name were made: they go again, deepest first,
// and only those that the call made and that are still empty.
TEST_P(MadeFolders, AFailedReplacementRemovesThoseItMadeAndReportsItsOwnError) {
    const MadeFoldersCase& row = GetParam();
    ScratchFolder folder;
    for (const char* existing : row.existing) fs::create_directories(folder / existing);
    bool madeBeforeWriting = false;
    const auto failure = FileReplacement::replace(folder / row.target, [&](int) {
        madeBeforeWriting = fs::is_directory((folder / row.target).parent_path());
        if (row.putMeanwhile != nullptr) writeContent(folder / row.putMeanwhile, "theirs");
        return ENOSPC;
    });
    EXPECT_TRUE(madeBeforeWriting);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, Step::WRITE);
    EXPECT_EQ(failure->error, ENOSPC);
    EXPECT_EQ(treeOf(folder.path()), row.left);
}

INSTANTIATE_TEST_SUITE_P(
    FileReplacement, MadeFolders,
    testing::Values(MadeFoldersCase{"OneNewFolder", {}, "sub/new.xml", nullptr, {}},
                    MadeFoldersCase{"ThreeNewFolders", {}, "a/b/c/new.xml", nullptr, {}},
                    MadeFoldersCase{"BelowAnExistingFolder", {"a"}, "a/b/c/new.xml", nullptr, {"a"}},
                    MadeFoldersCase{"OneFilledMeanwhile", {}, "a/b/new.xml", "a/theirs.txt", {"a", "a/theirs.txt"}}),
    ByRowName{});

// The same on a file system that really is full (a small one of the test's own, in a child with a
// mount namespace of its own, where the machine lets the test mount one).
TEST(FileReplacement, ASaveIntoANewFolderOfAFullFileSystemLeavesTheFolderAsItWas) {
    ScratchFolder folder;
    constexpr int NO_MOUNT = 77;
    const FileTrouble::ChildEnd end = FileTrouble::inChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", folder.path().c_str(), "tmpfs", 0, "size=256k") != 0) {
            return NO_MOUNT;
        }
        writeContent(folder / "earlier.xml", "earlier");
        const auto failure = FileReplacement::replaceWith(folder / "sub" / "new.xml", std::string(1 << 20, 'x'));
        if (!failure) return 1;
        if (failure->step != Step::WRITE || failure->error != ENOSPC) return 2;
        if (entriesOf(folder.path()) != std::vector<std::string>{"earlier.xml"}) return 3;
        if (contentOf(folder / "earlier.xml") != "earlier") return 4;
        return 0;
    });
    if (end.exited && end.status == NO_MOUNT) GTEST_SKIP() << "cannot mount a small file system here";
    EXPECT_TRUE(end.exited) << "ended by signal " << end.status;
    EXPECT_EQ(end.status, 0) << "1: reported success, 2: another error, 3: left something, 4: lost the earlier file";
}

// The form a file system without unnamed files gets: named from the start, and the name is
// removed again unless the file took the target's place.
TEST(FileReplacement, ANamedTemporaryFileLeavesNothingUnlessItTookTheTargetsPlace) {
    ScratchFolder folder;
    writeContent(folder / "t.bin", "old");
    {
        auto dropped = TemporaryFile::createNamedBeside(folder / "t.bin");
        ASSERT_TRUE(dropped);
        EXPECT_FALSE(dropped->isUnnamed());
        EXPECT_EQ(entriesOf(folder.path()).size(), 2u);
    }
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"t.bin"});
    auto kept = TemporaryFile::createNamedBeside(folder / "t.bin");
    ASSERT_TRUE(kept);
    ASSERT_EQ(::write(kept->descriptor(), "new", 3), 3);
    EXPECT_EQ(kept->giveName(), 0);
    EXPECT_EQ(kept->closeDescriptor(), 0);
    EXPECT_EQ(kept->renameOnto("t.bin"), 0);
    kept.reset();
    EXPECT_EQ(contentOf(folder / "t.bin"), "new");
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"t.bin"});
}

TEST(FileReplacement, AnUnnamedTemporaryFileHasNoNameUntilItIsGivenOne) {
    ScratchFolder folder;
    if (!FileTrouble::unnamedFilesWorkIn(folder.path())) GTEST_SKIP() << "no unnamed files on this file system";
    auto file = TemporaryFile::createBeside(folder / "t.bin");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->isUnnamed());
    EXPECT_TRUE(entriesOf(folder.path()).empty());
    EXPECT_EQ(file->giveName(), 0);
    EXPECT_EQ(entriesOf(folder.path()).size(), 1u);
    file.reset();
    EXPECT_TRUE(entriesOf(folder.path()).empty());
}

// ---- symbolic links ----

TEST(FileReplacement, ThroughASymbolicLinkTheLinkedFileIsReplaced) {
    ScratchFolder folder;
    writeContent(folder / "real.bin", "old");
    fs::create_symlink(folder / "real.bin", folder / "link.bin");
    EXPECT_FALSE(FileReplacement::replaceWith(folder / "link.bin", "new"));
    EXPECT_TRUE(fs::is_symlink(folder / "link.bin"));
    EXPECT_EQ(contentOf(folder / "real.bin"), "new");
}

struct DanglingCase {
    const char* name;
    // Makes the links in the folder and gives the name to save to.
    std::function<fs::path(const fs::path&)> prepare;
    const char* created;  // where the content must end up, relative to the folder
};

class DanglingLink : public testing::TestWithParam<DanglingCase> {};

// An open for writing creates the file a dangling link points to; so does the replacement, and the
// link stays a link.
TEST_P(DanglingLink, CreatesTheFileTheLinkPointsTo) {
    ScratchFolder folder;
    fs::create_directory(folder / "data");
    const fs::path name = GetParam().prepare(folder.path());
    EXPECT_FALSE(FileReplacement::replaceWith(name, "content"));
    EXPECT_TRUE(fs::is_symlink(name));
    EXPECT_EQ(contentOf(folder / GetParam().created), "content");
    EXPECT_EQ(statusOf(folder / GetParam().created).st_nlink, 1u);
}

INSTANTIATE_TEST_SUITE_P(FileReplacement, DanglingLink,
                         testing::Values(DanglingCase{"Relative",
                                                      [](const fs::path& d) {
                                                          fs::create_symlink("data/missing.bin", d / "link.bin");
                                                          return d / "link.bin";
                                                      },
                                                      "data/missing.bin"},
                                         DanglingCase{"Absolute",
                                                      [](const fs::path& d) {
                                                          fs::create_symlink(d / "data" / "missing.bin",
                                                                             d / "link.bin");
                                                          return d / "link.bin";
                                                      },
                                                      "data/missing.bin"},
                                         DanglingCase{"ChainOfTwo",
                                                      [](const fs::path& d) {
                                                          fs::create_symlink("missing.bin", d / "data" / "second.bin");
                                                          fs::create_symlink("data/second.bin", d / "first.bin");
                                                          return d / "first.bin";
                                                      },
                                                      "data/missing.bin"}),
                         ByRowName{});

TEST(FileReplacement, ALinkIntoAMissingFolderOrALoopCannotBeOpened) {
    ScratchFolder folder;
    fs::create_symlink("nowhere/x.bin", folder / "into-missing.bin");
    fs::create_symlink("loop-b", folder / "loop-a");
    fs::create_symlink("loop-a", folder / "loop-b");
    const auto missing = FileReplacement::replaceWith(folder / "into-missing.bin", "x");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->step, Step::OPEN);
    EXPECT_EQ(missing->error, ENOENT);
    const auto loop = FileReplacement::replaceWith(folder / "loop-a", "x");
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->step, Step::OPEN);
    EXPECT_EQ(loop->error, ELOOP);
    EXPECT_EQ(entriesOf(folder.path()), (std::vector<std::string>{"into-missing.bin", "loop-a", "loop-b"}));
}

// The system follows at most 40 links in a row; so does the replacement, and what it refuses it
// refuses before writing anything.
struct ChainCase {
    const char* name;
    int links;
    bool saved;
};

class LinkChain : public testing::TestWithParam<ChainCase> {};

TEST_P(LinkChain, IsFollowedUpToTheSystemsLimit) {
    ScratchFolder folder;
    writeContent(folder / "end.bin", "old");
    fs::path next = "end.bin";
    for (int i = 0; i < GetParam().links; ++i) {
        const std::string name = "link-" + std::to_string(i);
        fs::create_symlink(next, folder / name);
        next = name;
    }
    const auto failure = FileReplacement::replaceWith(folder / next, "new");
    if (GetParam().saved) {
        EXPECT_FALSE(failure);
        EXPECT_EQ(contentOf(folder / "end.bin"), "new");
    } else {
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->step, Step::OPEN);
        EXPECT_EQ(failure->error, ELOOP);
        EXPECT_EQ(contentOf(folder / "end.bin"), "old");
    }
    EXPECT_EQ(entriesOf(folder.path()).size(), static_cast<std::size_t>(GetParam().links) + 1);
}

INSTANTIATE_TEST_SUITE_P(FileReplacement, LinkChain,
                         testing::Values(ChainCase{"Forty", 40, true}, ChainCase{"FortyOne", 41, false}), ByRowName{});

// ---- a name that changes under the save ----

// What a test does to the folder at one moment of the next replacement, as another program could.
struct SeamAction {
    FileReplacement::Moment moment;
    std::function<void()> act;
};

SeamAction* pendingAction = nullptr;

void runPendingAction(FileReplacement::Moment moment) {
    if (pendingAction == nullptr || pendingAction->moment != moment || !pendingAction->act) return;
    const std::function<void()> act = std::exchange(pendingAction->act, nullptr);
    act();
}

// The action is armed for the guard's lifetime, and runs at most once.
class ArmedSeam {
public:
    explicit ArmedSeam(SeamAction& action) {
        pendingAction = &action;
        previous_ = FileReplacement::setSeamForTesting(runPendingAction);
    }
    ~ArmedSeam() {
        FileReplacement::setSeamForTesting(previous_);
        pendingAction = nullptr;
    }
    ArmedSeam(const ArmedSeam&) = delete;
    ArmedSeam& operator=(const ArmedSeam&) = delete;

private:
    FileReplacement::Seam previous_ = nullptr;
};

// Points `link` at `target` in one rename, the way a link is swapped without a moment between.
void pointLink(const fs::path& link, const fs::path& target) {
    const fs::path fresh = link.parent_path() / (link.filename().native() + ".fresh");
    fs::create_symlink(target, fresh);
    fs::rename(fresh, link);
}

struct SwapCase {
    const char* name;
    FileReplacement::Moment moment;
    // Prepares the folder (with "mine" holding the caller's files and "theirs" someone else's, with
    // theirs/victim.bin) and returns the name to save to.
    std::function<fs::path(const fs::path&)> prepare;
    // What the other program does at that moment.
    std::function<void(const fs::path&)> change;
};

void PrintTo(const SwapCase& row, std::ostream* out) {
    *out << row.name;
}

std::vector<std::string> leftoversIn(const fs::path& folder) {
    std::vector<std::string> hidden;
    for (const std::string& name : treeOf(folder)) {
        if (name.find(".tmp-") != std::string::npos) hidden.push_back(name);
    }
    return hidden;
}

class SwappedName : public testing::TestWithParam<SwapCase> {};

// The save replaces the file its own open reached, or makes the file where that open would have
// made it, or nothing at all: a name that leads elsewhere by the time of the rename (a link swapped
// in a shared folder, which the system's link protection would have refused to follow) is refused,
// and the file that was there, the file it now leads to and the folder stay as they were.
TEST_P(SwappedName, MakesTheSaveFailAndLeavesEverythingAsItWas) {
    const SwapCase& row = GetParam();
    ScratchFolder folder;
    fs::create_directory(folder / "mine");
    fs::create_directory(folder / "theirs");
    writeContent(folder / "theirs" / "victim.bin", "victim's");
    const fs::path name = row.prepare(folder.path());
    std::vector<std::string> before;
    // The tree as the other program left it, but for the save's own hidden file, which must go.
    SeamAction action{row.moment, [&] {
                          row.change(folder.path());
                          for (std::string& entry : treeOf(folder.path())) {
                              if (entry.find(".tmp-") == std::string::npos) before.push_back(std::move(entry));
                          }
                      }};
    std::optional<FileReplacement::Failure> failure;
    {
        ArmedSeam armed(action);
        failure = FileReplacement::replaceWith(name, "new content");
    }
    EXPECT_FALSE(action.act) << "the seam was never reached";
    ASSERT_TRUE(failure) << "the save went through a name that led elsewhere";
    EXPECT_EQ(failure->step, Step::OPEN);
    EXPECT_EQ(failure->error, EAGAIN);
    EXPECT_EQ(contentOf(folder / "theirs" / "victim.bin"), "victim's");
    for (const auto& entry : fs::directory_iterator(folder / "mine")) {
        if (!entry.is_symlink() && entry.is_regular_file()) {
            EXPECT_EQ(contentOf(entry.path()), "old") << entry.path();
        }
    }
    EXPECT_EQ(treeOf(folder.path()), before) << "something was written or left behind";
    EXPECT_EQ(leftoversIn(folder.path()), std::vector<std::string>{});
}

using FileReplacement::Moment;

INSTANTIATE_TEST_SUITE_P(
    FileReplacement, SwappedName,
    testing::Values(SwapCase{"LinkRepointedAfterTheOpen", Moment::OPENED,
                             [](const fs::path& d) {
                                 writeContent(d / "mine" / "real.bin", "old");
                                 fs::create_symlink(d / "mine" / "real.bin", d / "link.bin");
                                 return d / "link.bin";
                             },
                             [](const fs::path& d) { pointLink(d / "link.bin", d / "theirs" / "victim.bin"); }},
                    SwapCase{"LinkRepointedBeforeTheRename", Moment::WRITTEN,
                             [](const fs::path& d) {
                                 writeContent(d / "mine" / "real.bin", "old");
                                 fs::create_symlink(d / "mine" / "real.bin", d / "link.bin");
                                 return d / "link.bin";
                             },
                             [](const fs::path& d) { pointLink(d / "link.bin", d / "theirs" / "victim.bin"); }},
                    SwapCase{"LinkPlacedWhereTheOpenFoundNothing", Moment::OPENED,
                             [](const fs::path& d) { return d / "link.bin"; },
                             [](const fs::path& d) { fs::create_symlink(d / "theirs" / "new.bin", d / "link.bin"); }},
                    SwapCase{"LinkPlacedBeforeTheRenameOfANewFile", Moment::WRITTEN,
                             [](const fs::path& d) { return d / "link.bin"; },
                             [](const fs::path& d) { fs::create_symlink(d / "theirs" / "new.bin", d / "link.bin"); }},
                    SwapCase{"DanglingLinkRepointedAfterTheOpen", Moment::OPENED,
                             [](const fs::path& d) {
                                 fs::create_symlink(d / "mine" / "new.bin", d / "link.bin");
                                 return d / "link.bin";
                             },
                             [](const fs::path& d) { pointLink(d / "link.bin", d / "theirs" / "new.bin"); }},
                    SwapCase{"DanglingLinkRepointedBeforeTheRename", Moment::WRITTEN,
                             [](const fs::path& d) {
                                 fs::create_symlink(d / "mine" / "new.bin", d / "link.bin");
                                 return d / "link.bin";
                             },
                             [](const fs::path& d) { pointLink(d / "link.bin", d / "theirs" / "new.bin"); }},
                    SwapCase{"FileTurnedIntoALinkBeforeTheRename", Moment::WRITTEN,
                             [](const fs::path& d) {
                                 writeContent(d / "mine" / "out.bin", "old");
                                 return d / "mine" / "out.bin";
                             },
                             [](const fs::path& d) { pointLink(d / "mine" / "out.bin", d / "theirs" / "victim.bin"); }},
                    SwapCase{"LinkedFolderRepointedBeforeTheRename", Moment::WRITTEN,
                             [](const fs::path& d) {
                                 writeContent(d / "mine" / "victim.bin", "old");
                                 fs::create_symlink(d / "mine", d / "folder-link");
                                 return d / "folder-link" / "victim.bin";
                             },
                             [](const fs::path& d) { pointLink(d / "folder-link", d / "theirs"); }}),
    ByRowName{});

// Another program moves a folder the save made and puts a link to a folder of its own in its place:
// the save then fails, and what it made goes again from where it made it, never through the link
// (which would take an empty folder of theirs with it).
TEST(FileReplacement, FoldersItMadeGoAgainWhereTheyWereMadeNotThroughALinkSwappedIn) {
    ScratchFolder folder;
    fs::create_directory(folder / "mine");
    fs::create_directories(folder / "theirs" / "b");
    SeamAction action{Moment::OPENED, [&] {
                          fs::rename(folder / "mine" / "a", folder / "mine" / "moved");
                          fs::create_symlink(folder / "theirs", folder / "mine" / "a");
                      }};
    std::optional<FileReplacement::Failure> failure;
    {
        ArmedSeam armed(action);
        failure = FileReplacement::replaceWith(folder / "mine" / "a" / "b" / "new.bin", "new content");
    }
    EXPECT_FALSE(action.act) << "the seam was never reached";
    ASSERT_TRUE(failure) << "the save went through a folder that led elsewhere";
    EXPECT_EQ(failure->step, Step::OPEN);
    EXPECT_EQ(failure->error, EAGAIN);
    EXPECT_EQ(treeOf(folder.path()), (std::vector<std::string>{"mine", "mine/a", "mine/moved", "theirs", "theirs/b"}));
}

// Another program swaps a link back and forth while the caller saves through it again and again:
// the caller's own file, or a refusal, every time; never the read-only file the link also points
// to, which an open for writing refuses (the rename alone would not: the folder may be written).
TEST(FileReplacement, ALinkSwappedOverAndOverNeverSendsTheSaveIntoAFileItsOpenRefused) {
    ScratchFolder folder;
    folder.shareWithEveryone();
    const fs::path mine = folder / "mine.bin";
    const fs::path readOnly = folder / "read-only.bin";
    const fs::path link = folder / "link.bin";
    constexpr int SAVES = 300;
    const FileTrouble::ChildEnd end = FileTrouble::asUnprivilegedChild([&] {
        writeContent(mine, "mine");
        writeContent(readOnly, "read-only");
        if (::chmod(readOnly.c_str(), 0444) != 0) return 2;
        fs::create_symlink(mine, link);
        std::atomic<bool> done{false};
        std::thread swapper([&] {
            const fs::path fresh = folder / "fresh.bin";
            for (long flips = 0; !done.load() && flips < 10'000'000; ++flips) {
                if (::symlink((flips % 2 == 0 ? readOnly : mine).c_str(), fresh.c_str()) != 0) break;
                if (::rename(fresh.c_str(), link.c_str()) != 0) break;
            }
        });
        int result = 0;
        for (int save = 0; save < SAVES && result == 0; ++save) {
            const std::string content = "save " + std::to_string(save);
            const auto failure = FileReplacement::replaceWith(link, content);
            if (contentOf(readOnly) != "read-only")
                result = 3;
            else if (!failure && contentOf(mine) != content)
                result = 4;
            else if (failure &&
                     !(failure->step == Step::OPEN && (failure->error == EACCES || failure->error == EAGAIN))) {
                result = 5;
            }
        }
        done = true;
        swapper.join();
        return result;
    });
    if (end.exited && end.status == FileTrouble::NO_UNPRIVILEGED_USER) {
        GTEST_SKIP() << "cannot switch to an unprivileged user here";
    }
    EXPECT_TRUE(end.exited) << "ended by signal " << end.status;
    EXPECT_EQ(end.status, 0) << "3: the read-only file was replaced, 4: a reported success is not in the caller's "
                                "file, 5: another failure";
    EXPECT_EQ(contentOf(readOnly), "read-only");
}

// Where the system protects links in shared folders, a link another user placed in a folder that
// everyone may write and whose sticky bit is set is not followed, as an ordinary open refuses it.
// The links are followed by hand, so the rule holds there too; it is taken as on here, whatever
// this machine's setting (where it is on, the open refuses the same links first).
TEST(FileReplacement, ALinkTheSystemsProtectionRefusesIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "not running as root: there is no other user to own the link";
    struct ProtectionOn {
        ProtectionOn() { LinkProtection::setForTesting(true); }
        ~ProtectionOn() { LinkProtection::setForTesting(std::nullopt); }
    } protectionOn;
    ScratchFolder folder;
    ::chmod(folder.path().c_str(), 01777);
    fs::create_directory(folder / "mine");
    writeContent(folder / "mine" / "real.bin", "old");
    fs::create_symlink(folder / "mine" / "real.bin", folder / "link.bin");
    fs::create_symlink(folder / "mine" / "new.bin", folder / "dangling.bin");
    for (const char* link : {"link.bin", "dangling.bin"}) {
        ASSERT_EQ(::lchown((folder / link).c_str(), FileTrouble::UNPRIVILEGED_ID, FileTrouble::UNPRIVILEGED_ID), 0);
        const auto failure = FileReplacement::replaceWith(folder / link, "new");
        ASSERT_TRUE(failure) << link;
        EXPECT_EQ(failure->step, Step::OPEN) << link;
        EXPECT_EQ(failure->error, EACCES) << link;
    }
    EXPECT_EQ(contentOf(folder / "mine" / "real.bin"), "old");
    EXPECT_FALSE(fs::exists(folder / "mine" / "new.bin"));
}

// ---- special files ----

// Nobody reads the FIFO: an open for writing would wait for a reader for ever.
TEST(FileReplacement, AFifoWithoutAReaderIsRefusedAtOnce) {
    ScratchFolder folder;
    ASSERT_TRUE(FileTrouble::makeFifo(folder / "pipe"));
    // In a child whose alarm ends a replacement that waits for a reader after all.
    const FileTrouble::ChildEnd end = FileTrouble::inChild(
        [&] {
            const auto failure = FileReplacement::replaceWith(folder / "pipe", "x");
            return failure && failure->step == Step::OPEN && failure->error == ENXIO ? 0 : 1;
        },
        10);
    EXPECT_TRUE(end.exited && end.status == 0) << "exited " << end.exited << ", status " << end.status;
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"pipe"});
}

TEST(FileReplacement, AFifoWithAReaderGetsTheContentInPlace) {
    ScratchFolder folder;
    ASSERT_TRUE(FileTrouble::makeFifo(folder / "pipe"));
    FileDescriptor reader(::open((folder / "pipe").c_str(), O_RDONLY | O_NONBLOCK));
    ASSERT_TRUE(reader.isOpen());
    EXPECT_FALSE(FileReplacement::replaceWith(folder / "pipe", "through the pipe"));
    std::string got(64, '\0');
    const ssize_t n = ::read(reader.get(), got.data(), got.size());
    ASSERT_GT(n, 0);
    got.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(got, "through the pipe");
    EXPECT_TRUE(fs::is_fifo(folder / "pipe"));
}

// A reader that takes nothing (a stalled plotter) would hold an in-place write for ever: a caller
// that can give its waits up (a script's Ctrl-C) gives this one up too, and the call fails with
// EINTR; one that goes on waiting gets the whole content through once the reader reads.
struct StalledReaderCase {
    const char* name;
    bool givesUp;
};

void PrintTo(const StalledReaderCase& row, std::ostream* out) {
    *out << row.name;
}

class StalledReader : public testing::TestWithParam<StalledReaderCase> {};

TEST_P(StalledReader, EndsTheWriteWhenTheCallerGivesUp) {
    const StalledReaderCase& c = GetParam();
    ScratchFolder folder;
    const fs::path fifo = folder / "pipe";
    ASSERT_TRUE(FileTrouble::makeFifo(fifo));
    const std::string content(1 << 20, 'x');
    int asked[2];
    ASSERT_EQ(::pipe(asked), 0);
    // Opened before the child exists, so the child's open for writing finds a reader at once.
    FileDescriptor reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader.isOpen());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(30);
        (void)reader.close();
        ::close(asked[0]);
        // Asked once the write waits; says so to the test, which reads only from then on.
        const WaitInterruption::Scope scope([&] {
            (void)::write(asked[1], "a", 1);
            return c.givesUp;
        });
        const auto failure = FileReplacement::replaceWith(fifo, content);
        if (c.givesUp) std::_Exit(failure && failure->step == Step::WRITE && failure->error == EINTR ? 0 : 1);
        std::_Exit(failure ? 1 : 0);
    }
    ::close(asked[1]);
    pollfd wait{asked[0], POLLIN, 0};
    const bool waited = ::poll(&wait, 1, 20000) == 1;
    // Only now does the reader take what it is given.
    std::size_t read = 0;
    std::string buffer(65536, '\0');
    for (;;) {
        pollfd ready{reader.get(), POLLIN, 0};
        if (::poll(&ready, 1, 20000) != 1) break;
        const ssize_t n = ::read(reader.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EAGAIN) continue;
        if (n <= 0) break;
        read += static_cast<std::size_t>(n);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(asked[0]);
    EXPECT_TRUE(waited) << "the write was never given the chance to end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    if (c.givesUp) {
        EXPECT_LT(read, content.size());
    } else {
        EXPECT_EQ(read, content.size());
    }
}

INSTANTIATE_TEST_SUITE_P(FileReplacement, StalledReader,
                         testing::Values(StalledReaderCase{"CallerGivesUp", true},
                                         StalledReaderCase{"CallerWaitsOn", false}),
                         ByRowName{});

// How the host deals with SIGPIPE (or SIGXFSZ) when a save's write raises it.
struct WriteSignalCase {
    enum class Host {
        DEFAULT,            // the disposition every program starts with: the signal ends it
        IGNORED,            // as an interpreter sets it
        CAUGHT,             // a handler of the host's own, which is not the library's to call
        BLOCKED_AND_OWNED,  // blocked, with one of the host's own pending on the thread already
        BLOCKED_AND_SENT,   // blocked, with one sent to the whole process pending already
        SENT_MEANWHILE,     // caught, and another program sends one to the process while the save writes
        OTHER_THREAD,       // the default, and another thread of the host has the signal unblocked
    };
    const char* name;
    Host host;
};

void PrintTo(const WriteSignalCase& row, std::ostream* out) {
    *out << row.name;
}

volatile sig_atomic_t writeSignalsCaught = 0;

extern "C" void countWriteSignal(int) {
    writeSignalsCaught = writeSignalsCaught + 1;
}

bool signalBlocked(int signal) {
    sigset_t mask;
    sigemptyset(&mask);
    return pthread_sigmask(SIG_SETMASK, nullptr, &mask) == 0 && sigismember(&mask, signal) == 1;
}

// How many of `signal` are pending (on the thread and for the process, at most one each), taken
// away to count them.
int takePending(int signal) {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    const timespec now{};
    int taken = 0;
    while (taken < 3 && sigtimedwait(&one, nullptr, &now) == signal) ++taken;
    return taken;
}

// A thread of the host's own with every signal unblocked, waiting until the host is done.
class UnblockedThread {
public:
    UnblockedThread() {
        thread_ = std::thread([this] {
            sigset_t none;
            sigemptyset(&none);
            pthread_sigmask(SIG_SETMASK, &none, nullptr);
            done_.get_future().wait();
        });
    }
    ~UnblockedThread() {
        done_.set_value();
        thread_.join();
    }
    UnblockedThread(const UnblockedThread&) = delete;
    UnblockedThread& operator=(const UnblockedThread&) = delete;

private:
    std::promise<void> done_;
    std::thread thread_;
};

// Sets the host up as the row says, in a child; 0, or 10 and above where that failed.
int setUpHost(const WriteSignalCase& c, int signal) {
    using Host = WriteSignalCase::Host;
    struct sigaction action {};
    action.sa_handler = c.host == Host::IGNORED                                    ? SIG_IGN
                        : c.host == Host::CAUGHT || c.host == Host::SENT_MEANWHILE ? countWriteSignal
                                                                                   : SIG_DFL;
    sigemptyset(&action.sa_mask);
    if (::sigaction(signal, &action, nullptr) != 0) return 10;
    if (c.host == Host::BLOCKED_AND_OWNED || c.host == Host::BLOCKED_AND_SENT) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return 11;
        // raise() is the thread's own; kill() is for the process.
        if ((c.host == Host::BLOCKED_AND_OWNED ? ::raise(signal) : ::kill(::getpid(), signal)) != 0) return 12;
    }
    return 0;
}

// What the host finds after the save: 0, or the number of what is not as it was.
int hostAfterwards(const WriteSignalCase& c, int signal) {
    using Host = WriteSignalCase::Host;
    const bool blocked = c.host == Host::BLOCKED_AND_OWNED || c.host == Host::BLOCKED_AND_SENT;
    if (writeSignalsCaught != (c.host == Host::SENT_MEANWHILE ? 1 : 0)) return 2;
    if (signalBlocked(signal) != blocked) return 3;
    if (takePending(signal) != (blocked ? 1 : 0)) return 4;
    return 0;
}

// The writer of the save's content, which for one row has another program send the signal to the
// host's process first.
FileReplacement::Writer contentWriter(const WriteSignalCase& c, int signal, std::size_t size) {
    return [&c, signal, size](int fd) {
        if (c.host == WriteSignalCase::Host::SENT_MEANWHILE) (void)::kill(::getpid(), signal);
        const std::string content(size, 'x');
        std::string_view rest(content);
        while (!rest.empty()) {
            const ssize_t written = ::write(fd, rest.data(), rest.size());
            if (written < 0) return errno;
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        return 0;
    };
}

const auto WRITE_SIGNAL_HOSTS =
    testing::Values(WriteSignalCase{"DefaultDisposition", WriteSignalCase::Host::DEFAULT},
                    WriteSignalCase{"Ignored", WriteSignalCase::Host::IGNORED},
                    WriteSignalCase{"CaughtByTheHost", WriteSignalCase::Host::CAUGHT},
                    WriteSignalCase{"BlockedWithTheHostsOwnPending", WriteSignalCase::Host::BLOCKED_AND_OWNED},
                    WriteSignalCase{"BlockedWithOneSentToTheProcessPending", WriteSignalCase::Host::BLOCKED_AND_SENT},
                    WriteSignalCase{"SentToTheProcessWhileTheSaveWrites", WriteSignalCase::Host::SENT_MEANWHILE},
                    WriteSignalCase{"AnotherThreadHasItUnblocked", WriteSignalCase::Host::OTHER_THREAD});

constexpr const char* HOST_CODES =
    "1: not the write's error, 2: the host's handler ran not as often as the signals sent to it, 3: the "
    "mask changed, 4: the pending signals are not those of the host";

class BrokenPipe : public testing::TestWithParam<WriteSignalCase> {};

// The reader takes 4096 bytes of a larger content and goes away: the write fails with EPIPE and the
// host goes on, its disposition, its mask and its own pending signal as they were.
TEST_P(BrokenPipe, FailsTheWriteAndLeavesTheHostsSignalAsItWas) {
    const WriteSignalCase& c = GetParam();
    ScratchFolder folder;
    ASSERT_TRUE(FileTrouble::makeFifo(folder / "pipe"));
    std::size_t read = 0;
    const FileTrouble::ChildEnd end = FileTrouble::withAReaderThatGoesAway(
        folder / "pipe", 4096,
        [&] {
            if (const int failed = setUpHost(c, SIGPIPE); failed != 0) return failed;
            std::optional<UnblockedThread> other;
            if (c.host == WriteSignalCase::Host::OTHER_THREAD) other.emplace();
            const auto failure = FileReplacement::replace(folder / "pipe", contentWriter(c, SIGPIPE, 1 << 20));
            if (!failure || failure->step != Step::WRITE || failure->error != EPIPE) return 1;
            return hostAfterwards(c, SIGPIPE);
        },
        read);
    EXPECT_EQ(read, 4096u);
    EXPECT_TRUE(end.exited) << "ended by signal " << end.status;
    EXPECT_EQ(end.status, 0) << HOST_CODES;
    EXPECT_TRUE(fs::is_fifo(folder / "pipe"));
}

INSTANTIATE_TEST_SUITE_P(FileReplacement, BrokenPipe, WRITE_SIGNAL_HOSTS, ByRowName{});

class FileSizeLimit : public testing::TestWithParam<WriteSignalCase> {};

// The host limits the size of the files it writes: a save beyond it fails with EFBIG, the earlier
// file whole and nothing else left, and the host goes on as with a FIFO's reader that went away.
TEST_P(FileSizeLimit, FailsTheWriteKeepsTheEarlierFileAndLeavesTheHostsSignalAsItWas) {
    const WriteSignalCase& c = GetParam();
    ScratchFolder folder;
    const fs::path target = folder / "measurement.bin";
    writeContent(target, "earlier content");
    const FileTrouble::ChildEnd end = FileTrouble::inChild([&] {
        if (const int failed = setUpHost(c, SIGXFSZ); failed != 0) return failed;
        const rlimit noCore{0, 0};
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_CORE, &noCore) != 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 13;
        std::optional<UnblockedThread> other;
        if (c.host == WriteSignalCase::Host::OTHER_THREAD) other.emplace();
        const auto failure = FileReplacement::replace(target, contentWriter(c, SIGXFSZ, 1 << 20));
        if (!failure || failure->step != Step::WRITE || failure->error != EFBIG) return 1;
        return hostAfterwards(c, SIGXFSZ);
    });
    EXPECT_TRUE(end.exited) << "ended by signal " << end.status;
    EXPECT_EQ(end.status, 0) << HOST_CODES;
    EXPECT_EQ(contentOf(target), "earlier content");
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"measurement.bin"});
}

INSTANTIATE_TEST_SUITE_P(FileReplacement, FileSizeLimit, WRITE_SIGNAL_HOSTS, ByRowName{});

// A signal the guard blocks that the writes did not raise is the host's: one sent to the process
// while a save writes (into a FIFO whose reader stays, into a regular file below the size limit)
// reaches the host's handler once the save is over.
struct SentSignalCase {
    const char* name;
    int signal;
    bool intoAFifo;
};

void PrintTo(const SentSignalCase& row, std::ostream* out) {
    *out << row.name;
}

class SignalSentMeanwhile : public testing::TestWithParam<SentSignalCase> {};

TEST_P(SignalSentMeanwhile, ReachesTheHostAfterTheSave) {
    const SentSignalCase& c = GetParam();
    ScratchFolder folder;
    const fs::path target = folder / (c.intoAFifo ? "pipe" : "measurement.bin");
    if (c.intoAFifo) {
        ASSERT_TRUE(FileTrouble::makeFifo(target));
    }
    const WriteSignalCase caught{"", WriteSignalCase::Host::SENT_MEANWHILE};
    const FileTrouble::ChildEnd end = FileTrouble::inChild([&] {
        if (const int failed = setUpHost(caught, c.signal); failed != 0) return failed;
        // A reader that stays and has room for the whole content.
        FileDescriptor reader(c.intoAFifo ? ::open(target.c_str(), O_RDONLY | O_NONBLOCK) : -1);
        if (FileReplacement::replace(target, contentWriter(caught, c.signal, 64))) return 1;
        return hostAfterwards(caught, c.signal);
    });
    EXPECT_TRUE(end.exited) << "ended by signal " << end.status;
    EXPECT_EQ(end.status, 0) << HOST_CODES;
}

INSTANTIATE_TEST_SUITE_P(FileReplacement, SignalSentMeanwhile,
                         testing::Values(SentSignalCase{"PipeSignalWhileAFifoIsWritten", SIGPIPE, true},
                                         SentSignalCase{"FileSizeSignalWhileAFileIsWritten", SIGXFSZ, false}),
                         ByRowName{});

TEST(FileReplacement, ADeviceIsWrittenInPlaceAndADirectoryIsRefused) {
    EXPECT_FALSE(FileReplacement::replaceWith("/dev/null", "gone"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    ScratchFolder folder;
    fs::create_directory(folder / "d");
    const auto failure = FileReplacement::replaceWith(folder / "d", "x");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, Step::OPEN);
    EXPECT_EQ(failure->error, EISDIR);
}

// ---- names the caller may not write ----

struct ProtectedCase {
    const char* name;
    mode_t mode;
    bool ownedByTheCaller;
    // Whether the unprivileged caller may replace it.
    bool writable;
    // The shared folder's mode: 0777, or 01777 with the sticky bit (as /tmp).
    mode_t folderMode = 0777;
    // The refusal's error number where it is not writable.
    int refusal = EACCES;
};

void PrintTo(const ProtectedCase& row, std::ostream* out) {
    *out << row.name;
}

class ProtectedFile : public testing::TestWithParam<ProtectedCase> {};

// The rename needs only the folder's write permission; the file's own protection must hold too, as
// for an ordinary open for writing. In a folder with the sticky bit only the file's owner may
// replace it, although anyone may write a file open to everyone: refused before anything is written.
TEST_P(ProtectedFile, IsReplacedOnlyWhereAnOpenForWritingWouldBeAllowed) {
    const ProtectedCase& c = GetParam();
    if (::geteuid() != 0 && !c.ownedByTheCaller) {
        GTEST_SKIP() << "not running as root: there is no other user to own the file";
    }
    ScratchFolder folder;
    ::chmod(folder.path().c_str(), c.folderMode);
    const fs::path target = folder / "result.bin";
    writeContent(target, "protected");
    ::chmod(target.c_str(), c.mode);
    if (::geteuid() == 0 && c.ownedByTheCaller) {
        ASSERT_EQ(::chown(target.c_str(), FileTrouble::UNPRIVILEGED_ID, FileTrouble::UNPRIVILEGED_ID), 0);
    }
    bool wroteAnything = false;
    const FileTrouble::ChildEnd end = FileTrouble::asUnprivilegedChild([&] {
        const auto failure = FileReplacement::replace(target, [&](int fd) {
            wroteAnything = true;
            return ::write(fd, "overwritten", 11) == 11 ? 0 : errno;
        });
        if (c.writable) return failure ? 1 : 0;
        if (wroteAnything) return 2;
        return failure && failure->step == Step::OPEN && failure->error == c.refusal ? 0 : 1;
    });
    if (end.exited && end.status == FileTrouble::NO_UNPRIVILEGED_USER) {
        GTEST_SKIP() << "cannot switch to an unprivileged user here";
    }
    EXPECT_TRUE(end.exited && end.status == 0) << "exited " << end.exited << ", status " << end.status;
    EXPECT_EQ(contentOf(target), c.writable ? "overwritten" : "protected");
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"result.bin"});
}

INSTANTIATE_TEST_SUITE_P(FileReplacement, ProtectedFile,
                         testing::Values(ProtectedCase{"OwnReadOnlyFile", 0444, true, false},
                                         ProtectedCase{"OtherUsersFileInASharedFolder", 0644, false, false},
                                         ProtectedCase{"OtherUsersFileOpenToEveryone", 0666, false, true},
                                         ProtectedCase{"OwnFileInAStickyFolder", 0644, true, true, 01777},
                                         ProtectedCase{"OtherUsersFileOpenToEveryoneInAStickyFolder", 0666, false,
                                                       false, 01777, EPERM}),
                         ByRowName{});

// ---- folders the caller may write but not read ----

struct DropBoxCase {
    const char* name;
    mode_t boxMode;      // 0300: a drop box, writable and searchable but not readable
    mode_t umask;        // the caller's while it saves
    const char* target;  // below the box
};

void PrintTo(const DropBoxCase& row, std::ostream* out) {
    *out << row.name;
}

class DropBox : public testing::TestWithParam<DropBoxCase> {};

// A save cannot sync a folder it cannot read, so it is refused before anything is written or made,
// whether the new file would go straight into such a folder or into a folder it would make there
// (or into one it makes that the umask leaves unreadable): one refusal for all, and nothing left.
TEST_P(DropBox, IsRefusedBeforeAnythingIsWrittenOrMade) {
    const DropBoxCase& c = GetParam();
    ScratchFolder folder;
    ::chmod(folder.path().c_str(), 0711);  // the way to the box, for the unprivileged caller
    const fs::path box = folder / "box";
    fs::create_directory(box);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(box.c_str(), FileTrouble::UNPRIVILEGED_ID, FileTrouble::UNPRIVILEGED_ID), 0);
    }
    ASSERT_EQ(::chmod(box.c_str(), c.boxMode), 0);
    bool wroteAnything = false;
    const FileTrouble::ChildEnd end = FileTrouble::asUnprivilegedChild([&] {
        ::umask(c.umask);
        const auto failure = FileReplacement::replace(box / c.target, [&](int fd) {
            wroteAnything = true;
            return ::write(fd, "new", 3) == 3 ? 0 : errno;
        });
        if (!failure) return 1;
        if (wroteAnything) return 2;
        return failure->step == Step::OPEN && failure->error == EACCES ? 0 : 3;
    });
    if (end.exited && end.status == FileTrouble::NO_UNPRIVILEGED_USER) {
        GTEST_SKIP() << "cannot switch to an unprivileged user here";
    }
    ::chmod(box.c_str(), 0700);
    EXPECT_TRUE(end.exited) << "ended by signal " << end.status;
    EXPECT_EQ(end.status, 0) << "1: reported success, 2: wrote before the refusal, 3: another failure";
    EXPECT_EQ(treeOf(box), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(FileReplacement, DropBox,
                         testing::Values(DropBoxCase{"NameInTheBox", 0300, 022, "m.xml"},
                                         DropBoxCase{"NameInFoldersMadeInTheBox", 0300, 022, "new1/new2/m.xml"},
                                         DropBoxCase{"FolderMadeUnreadableByTheUmask", 0700, 0477, "new1/new2/m.xml"}),
                         ByRowName{});

TEST(FileReplacement, RootKeepsTheOwnerAndGroupOfTheReplacedFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
    ScratchFolder folder;
    writeContent(folder / "theirs.bin", "old");
    ASSERT_EQ(::chown((folder / "theirs.bin").c_str(), FileTrouble::UNPRIVILEGED_ID, FileTrouble::UNPRIVILEGED_ID), 0);
    ::chmod((folder / "theirs.bin").c_str(), 0640);
    EXPECT_FALSE(FileReplacement::replaceWith(folder / "theirs.bin", "new"));
    const struct stat status = statusOf(folder / "theirs.bin");
    EXPECT_EQ(status.st_uid, FileTrouble::UNPRIVILEGED_ID);
    EXPECT_EQ(status.st_gid, FileTrouble::UNPRIVILEGED_ID);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(contentOf(folder / "theirs.bin"), "new");
}

// ---- power cut: what is synced, and when ----

// The new file is synced before the rename; after it, the folder holding the new entry, then the
// folder above each folder the call made, deepest first. At the first folder sync the target
// already holds the new content.
TEST(FileReplacement, SyncsTheFileThenTheFolderThenEachFolderItMadeFromTheDeepestUp) {
    ScratchFolder folder;
    const fs::path target = folder / "a" / "b" / "c.bin";
    FsyncRecorder::Recording recording([&] { return contentOf(target); });
    ASSERT_FALSE(FileReplacement::replaceWith(target, "new"));
    const auto syncs = recording.syncs();
    std::vector<std::string> what;
    for (const auto& sync : syncs) what.push_back(sync.what);
    EXPECT_EQ(what, (std::vector<std::string>{"file", (folder / "a" / "b").native(), (folder / "a").native(),
                                              folder.path().native()}));
    ASSERT_EQ(syncs.size(), 4u);
    EXPECT_EQ(syncs[0].probe, "") << "synced before the rename";
    EXPECT_EQ(syncs[1].probe, "new") << "the folder is synced after the rename";
}

TEST(FileReplacement, ReplacingInAnExistingFolderSyncsTheFileAndThatFolder) {
    ScratchFolder folder;
    writeContent(folder / "x.bin", "old");
    fs::create_symlink(folder / "x.bin", folder / "link.bin");
    FsyncRecorder::Recording recording;
    ASSERT_FALSE(FileReplacement::replaceWith(folder / "link.bin", "new"));
    std::vector<std::string> what;
    for (const auto& sync : recording.syncs()) what.push_back(sync.what);
    EXPECT_EQ(what, (std::vector<std::string>{"file", folder.path().native()}));
}

// ---- a kill part-way ----

// The child writes part of the content, says so and waits; the parent kills it there. The earlier
// file stays, and the unnamed new file disappears with the process.
TEST(FileReplacement, AKillPartWayLeavesTheEarlierFileAndNothingElse) {
    ScratchFolder folder;
    if (!FileTrouble::unnamedFilesWorkIn(folder.path())) {
        GTEST_SKIP() << "the scratch folder's file system has no unnamed files: a named one is left behind there";
    }
    const fs::path target = folder / "measurement.bin";
    writeContent(target, "earlier content");
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(30);
        ::close(toParent[0]);
        ::close(toChild[1]);
        (void)FileReplacement::replace(target, [&](int fd) {
            const std::string part(1 << 20, 'x');
            if (::write(fd, part.data(), part.size()) != static_cast<ssize_t>(part.size())) return EIO;
            char c = 'w';
            (void)::write(toParent[1], &c, 1);
            (void)::read(toChild[0], &c, 1);  // never answered: the kill comes first
            return EIO;
        });
        std::_Exit(0);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    pollfd ready{toParent[0], POLLIN, 0};
    const bool writing = ::poll(&ready, 1, 20000) == 1;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(toParent[0]);
    ::close(toChild[1]);
    ASSERT_TRUE(writing) << "the child never got to writing";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(contentOf(target), "earlier content");
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string>{"measurement.bin"});
}

}  // namespace
