// A host that closed its standard streams (a daemon that never reopened them): a descriptor the
// library opens never takes one of their numbers. Taken, what anyone writes to standard error (the
// library's own diagnostics from another thread, the host's messages) would go into the file the
// library is saving or reading.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "file_io/file_bytes.hpp"
#include "file_io/file_replacement.hpp"
#include "file_io/temporary_file.hpp"
#include "support/files/file_trouble.hpp"
#include "support/naming/case_name.hpp"

namespace {

namespace fs = std::filesystem;
using FileTrouble::ScratchFolder;

// Upper limit for one child, so an open that hangs fails its case instead of stopping the whole
// run.
constexpr std::chrono::milliseconds LIMIT{10000};

// Whether each of the three standard numbers is still closed.
bool standardNumbersClosed() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // Only EBADF says that the number is closed; success, or failure for another reason,
        // counts as not closed.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return false;
    }
    return true;
}

// Must be asked while the descriptor is still open. The system hands out the lowest free number,
// so once 0 to 2 are closed a plain open would get 0; looking at the three numbers as well catches
// a second descriptor that is held beside `fd`.
bool aboveStandardNumbers(int fd) {
    return fd > STDERR_FILENO && standardNumbersClosed();
}

struct OpenCase {
    const char* name;
    // Opens what the library opens in `folder`; true when every descriptor it held kept off the
    // standard numbers.
    std::function<bool(const fs::path& folder)> opens;
};

class StandardNumberTest : public testing::TestWithParam<OpenCase> {};

// Waits for the child and gives its exit code, or nothing when a signal ended it. A child killed
// for taking too long therefore never equals the expected 0.
std::optional<int> childStatus(pid_t child) {
    // A process descriptor becomes readable when its process ends, which lets poll wait with a
    // time limit; waitpid has none.
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (handle >= 0) {
        pollfd ended{handle, POLLIN, 0};
        if (::poll(&ended, 1, static_cast<int>(LIMIT.count())) != 1) ::kill(child, SIGKILL);
        ::close(handle);
    }
    int status = 0;
    // Also reaps a child that was just killed, so no zombie is left. A wait interrupted by a
    // signal is started again.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

// The streams are closed in a forked child, because the test program itself still needs them for
// its report. The child can only answer through its exit code: 0 when the case held and the three
// numbers are still closed afterwards.
TEST_P(StandardNumberTest, IsNeverTakenWhenTheHostClosedTheStandardStreams) {
    ScratchFolder scratch;
    ASSERT_FALSE(scratch.path().empty());
    FileTrouble::writeContent(scratch / "present", "what was there\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves by _exit, which runs no destructors and no exit handlers, so the objects it
    // shares with the parent by the fork are cleaned up by the parent alone.
    if (child == 0) {
        for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) ::close(fd);
        ::_exit(GetParam().opens(scratch.path()) && standardNumbersClosed() ? 0 : 1);
    }
    EXPECT_EQ(childStatus(child), std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(
    Opens, StandardNumberTest,
    testing::Values(OpenCase{"ReadARegularFile",
                             [](const fs::path& folder) {
                                 auto file = FileBytes::openRegular(folder / "present");
                                 return file && aboveStandardNumbers(file->descriptor());
                             }},
                    OpenCase{"TemporaryFileBeside",
                             [](const fs::path& folder) {
                                 auto file = TemporaryFile::createBeside(folder / "new");
                                 return file != nullptr && aboveStandardNumbers(file->descriptor());
                             }},
                    OpenCase{"NamedTemporaryFileBeside",
                             [](const fs::path& folder) {
                                 auto file = TemporaryFile::createNamedBeside(folder / "new");
                                 return file != nullptr && aboveStandardNumbers(file->descriptor());
                             }},
                    OpenCase{"ReplaceAFile",
                             [](const fs::path& folder) {
                                 // Starts as false, so a replacement that reports success without
                                 // ever calling the writer still fails the case.
                                 bool above = false;
                                 const auto failure = FileReplacement::replace(folder / "present", [&above](int fd) {
                                     above = aboveStandardNumbers(fd);
                                     // The writer answers 0 or an errno value; a write of fewer
                                     // than the 4 bytes is not taken as success.
                                     return ::write(fd, "new\n", 4) == 4 ? 0 : errno;
                                 });
                                 return !failure && above;
                             }},
                    OpenCase{"ReplaceInANewFolder",
                             [](const fs::path& folder) {
                                 // Neither `a` nor `b` is made by the test, so this case also
                                 // covers the descriptors used while missing folders are created.
                                 bool above = false;
                                 const auto failure =
                                     FileReplacement::replace(folder / "a" / "b" / "new", [&above](int fd) {
                                         above = aboveStandardNumbers(fd);
                                         return ::write(fd, "new\n", 4) == 4 ? 0 : errno;
                                     });
                                 return !failure && above;
                             }},
                    OpenCase{"WriteADeviceInPlace",
                             [](const fs::path&) {
                                 // The target is a device, so the scratch folder goes unused here.
                                 bool above = false;
                                 const auto failure = FileReplacement::replace("/dev/null", [&above](int fd) {
                                     above = aboveStandardNumbers(fd);
                                     return ::write(fd, "new\n", 4) == 4 ? 0 : errno;
                                 });
                                 return !failure && above;
                             }}),
    ByRowName{});

}  // namespace
