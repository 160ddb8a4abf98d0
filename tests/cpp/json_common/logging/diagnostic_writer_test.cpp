#include "json_common/logging/diagnostic_writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/naming/case_name.hpp"
#include "support/streams/full_standard_stream.hpp"
#include "support/thread_sanitizer.hpp"

namespace {

using namespace std::chrono_literals;
using Stream = DiagnosticWriter::Stream;

// Generous against a loaded machine: the writes under test return at once.
constexpr auto LIMIT = 10s;

// A stream that nobody reads and that is full: whatever is written to it now would wait.
struct FullPeer {
    int writeEnd = -1;  // blocking, as a host's stream is
    int readEnd = -1;   // non-blocking, the test's own
    std::string read;

    // Reads what the peer holds now; false once it has ended.
    bool drain() { return readAvailable(readEnd, read); }
    ~FullPeer() {
        if (writeEnd >= 0) ::close(writeEnd);
        if (readEnd >= 0) ::close(readEnd);
    }
};

void fill(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const std::string filler(1024, 'f');
    while (::write(fd, filler.data(), filler.size()) > 0 || errno == EINTR) {
    }
    ::fcntl(fd, F_SETFL, flags);
}

std::unique_ptr<FullPeer> fullPipe() {
    auto peer = std::make_unique<FullPeer>();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return nullptr;
    peer->readEnd = ends[0];
    peer->writeEnd = ends[1];
    ::fcntl(peer->readEnd, F_SETFL, O_NONBLOCK);
    fill(peer->writeEnd);
    return peer;
}

std::unique_ptr<FullPeer> fullSocket() {
    auto peer = std::make_unique<FullPeer>();
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
    peer->writeEnd = ends[0];
    peer->readEnd = ends[1];
    ::fcntl(peer->readEnd, F_SETFL, O_NONBLOCK);
    fill(peer->writeEnd);
    return peer;
}

// A terminal whose output nobody reads: its buffers fill as a pipe's do.
std::unique_ptr<FullPeer> fullTerminal() {
    auto peer = std::make_unique<FullPeer>();
    peer->readEnd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (peer->readEnd < 0 || ::grantpt(peer->readEnd) != 0 || ::unlockpt(peer->readEnd) != 0) return nullptr;
    const char* name = ::ptsname(peer->readEnd);
    if (name == nullptr) return nullptr;
    peer->writeEnd = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (peer->writeEnd < 0) return nullptr;
    // Bytes pass unchanged, so that what arrives can be compared with what was written.
    termios raw{};
    if (::tcgetattr(peer->writeEnd, &raw) != 0) return nullptr;
    ::cfmakeraw(&raw);
    if (::tcsetattr(peer->writeEnd, TCSANOW, &raw) != 0) return nullptr;
    ::fcntl(peer->readEnd, F_SETFL, O_NONBLOCK);
    fill(peer->writeEnd);
    return peer;
}

// Puts `fd` in the place of a standard stream, and the test's own back afterwards.
class StandardStreamAs {
public:
    StandardStreamAs(int stream, int fd) : stream_(stream), saved_(::fcntl(stream, F_DUPFD_CLOEXEC, 0)) {
        ::dup2(fd, stream_);
    }
    ~StandardStreamAs() {
        // What the library still keeps goes nowhere rather than into a later test's output.
        const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(nowhere, stream_);
        ::close(nowhere);
        (void)DiagnosticWriter::flush(1000ms);
        ::dup2(saved_, stream_);
        ::close(saved_);
    }
    StandardStreamAs(const StandardStreamAs&) = delete;
    StandardStreamAs& operator=(const StandardStreamAs&) = delete;

private:
    int stream_;
    int saved_;
};

// Writes `lines` from another thread; false when the writes did not return in time.
bool writesReturn(Stream stream, std::vector<std::string> lines) {
    auto writing = std::async(std::launch::async, [stream, lines = std::move(lines)] {
        for (const std::string& line : lines) DiagnosticWriter::write(stream, line);
    });
    return writing.wait_for(LIMIT) == std::future_status::ready;
}

std::vector<std::string> numberedLines(std::size_t count, std::size_t length) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        line.resize(length - 1, '.');
        lines.push_back(line + "\n");
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) text += lines[i];
    return text;
}

// What the peer received after the filler that made it full.
std::string afterFiller(const std::string& read) {
    const std::size_t end = read.find_last_of('f');
    return end == std::string::npos ? read : read.substr(end + 1);
}

// Reads the peer while the writer works off what waits for it (more than the peer holds at once).
void readUntilFlushed(FullPeer& peer) {
    for (int round = 0; round < 64; ++round) {
        (void)peer.drain();
        if (DiagnosticWriter::flush(0ms)) break;
    }
    (void)peer.drain();
}

struct PeerCase {
    const char* name;
    std::function<std::unique_ptr<FullPeer>()> make;
    int stream;
};

class FullStreamTest : public testing::TestWithParam<PeerCase> {};

TEST_P(FullStreamTest, HoldsNoWriterAndGetsTheLinesInOrderOnceItIsRead) {
    const PeerCase& c = GetParam();
    std::unique_ptr<FullPeer> peer = c.make();
    if (!peer) GTEST_SKIP() << "this machine cannot make the stream";
    const Stream stream = c.stream == STDOUT_FILENO ? Stream::STANDARD_OUTPUT : Stream::STANDARD_ERROR;
    const std::vector<std::string> lines = numberedLines(20, 80);
    bool returned = false;
    bool flushed = false;
    {
        StandardStreamAs redirected(c.stream, peer->writeEnd);
        returned = writesReturn(stream, lines);
        (void)peer->drain();
        flushed = DiagnosticWriter::flush(LIMIT);
        readUntilFlushed(*peer);
    }
    EXPECT_TRUE(returned) << "a write waited for the full stream";
    EXPECT_TRUE(flushed);
    EXPECT_EQ(afterFiller(peer->read), joined(lines, 0, lines.size()));
}

INSTANTIATE_TEST_SUITE_P(Streams, FullStreamTest,
                         testing::Values(PeerCase{"PipeAsStandardError", fullPipe, STDERR_FILENO},
                                         PeerCase{"PipeAsStandardOutput", fullPipe, STDOUT_FILENO},
                                         PeerCase{"SocketAsStandardError", fullSocket, STDERR_FILENO},
                                         PeerCase{"TerminalAsStandardError", fullTerminal, STDERR_FILENO}),
                         ByRowName{});

TEST(DiagnosticWriter, DropsWhatAFullStreamCannotKeepAndSaysHowManyLines) {
    std::unique_ptr<FullPeer> peer = fullPipe();
    ASSERT_NE(peer, nullptr);
    // 100 bytes a line: 655 lines fill what waits for a stream; the other 45 are dropped.
    const std::vector<std::string> lines = numberedLines(700, 100);
    bool returned = false;
    {
        StandardStreamAs redirected(STDERR_FILENO, peer->writeEnd);
        returned = writesReturn(Stream::STANDARD_ERROR, lines);
        (void)peer->drain();
        DiagnosticWriter::write(Stream::STANDARD_ERROR, "the line behind the gap\n");
        readUntilFlushed(*peer);
    }
    EXPECT_TRUE(returned);
    EXPECT_EQ(afterFiller(peer->read), joined(lines, 0, 655) +
                                           "vorlan_link: 45 diagnostic lines dropped, standard error could not "
                                           "take them\n"
                                           "the line behind the gap\n");
}

// The outcome of a child process: its exit status, or nothing when it did not end in time.
std::optional<int> waitForChild(pid_t child, std::chrono::milliseconds limit = LIMIT) {
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (handle >= 0) {
        pollfd ended{handle, POLLIN, 0};
        const int ready = ::poll(&ended, 1, static_cast<int>(std::max(limit, 0ms).count()));
        ::close(handle);
        if (ready != 1) {
            ::kill(child, SIGKILL);
        }
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

TEST(DiagnosticWriter, AStreamWithoutReaderRaisesNoPipeSignal) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The host's disposition: SIGPIPE ends the process.
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(ends[1], STDERR_FILENO);
        DiagnosticWriter::write(Stream::STANDARD_ERROR, "nobody reads this\n");
        (void)DiagnosticWriter::flush(0ms);
        ::_exit(7);
    }
    ::close(ends[1]);
    EXPECT_EQ(waitForChild(child), std::optional<int>(7)) << "the child did not end by itself";
}

// Standard error is a file that has reached the size limit the host set: the line is lost, the
// host is not ended by SIGXFSZ.
TEST(DiagnosticWriter, AFileAtTheHostsSizeLimitRaisesNoFileSizeSignal) {
    std::string name = testing::TempDir() + "/diagnostic_size_limit_XXXXXX";
    const int file = ::mkstemp(name.data());
    ASSERT_GE(file, 0);
    ::unlink(name.c_str());
    ASSERT_EQ(::write(file, "full", 4), 4);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit noCore{0, 0};
        const rlimit limit{4, 4};
        if (::setrlimit(RLIMIT_CORE, &noCore) != 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
        ::dup2(file, STDERR_FILENO);
        DiagnosticWriter::write(Stream::STANDARD_ERROR, "beyond the limit\n");
        (void)DiagnosticWriter::flush(0ms);
        ::_exit(7);
    }
    ::close(file);
    EXPECT_EQ(waitForChild(child), std::optional<int>(7)) << "2: no limit could be set; none: killed";
}

TEST(DiagnosticWriter, AForkedChildStartsWithNothingWaiting) {
    std::unique_ptr<FullPeer> peer = fullPipe();
    ASSERT_NE(peer, nullptr);
    char fileName[] = "/tmp/diagnostic_child_XXXXXX";
    const int file = ::mkostemp(fileName, O_CLOEXEC);
    ASSERT_GE(file, 0);
    ::unlink(fileName);
    std::optional<int> childEnded;
    {
        StandardStreamAs redirected(STDERR_FILENO, peer->writeEnd);
        DiagnosticWriter::write(Stream::STANDARD_ERROR, "the parent's line\n");
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(file, STDERR_FILENO);
            DiagnosticWriter::write(Stream::STANDARD_ERROR, "the child's line\n");
            ::_exit(DiagnosticWriter::flush(0ms) ? 0 : 1);
        }
        childEnded = child > 0 ? waitForChild(child) : std::nullopt;
        readUntilFlushed(*peer);
    }
    std::string childWrote(256, '\0');
    const ssize_t got = ::pread(file, childWrote.data(), childWrote.size(), 0);
    childWrote.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    ::close(file);
    EXPECT_EQ(childEnded, std::optional<int>(0));
    EXPECT_EQ(childWrote, "the child's line\n");
    EXPECT_EQ(afterFiller(peer->read), "the parent's line\n");
}

// The child of an exit test ends the way a process ends, through exit(); the leak check that a
// sanitizer build adds there would report what the test's parent made and the child never frees.
bool exitingChild = false;

}  // namespace

extern "C" int __lsan_is_turned_off() {
    return exitingChild ? 1 : 0;
}

namespace {

// A process that exits with lines still waiting writes them while its stream takes them, and ends
// all the same when nobody reads it.
struct ExitCase {
    const char* name;
    bool read;  // the stream is read while the process exits
};

class ExitTest : public testing::TestWithParam<ExitCase> {};

TEST_P(ExitTest, WritesWhatWaitsWhileTheStreamTakesItAndEnds) {
    std::unique_ptr<FullPeer> peer = fullPipe();
    ASSERT_NE(peer, nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        exitingChild = true;
        ::dup2(peer->writeEnd, STDERR_FILENO);
        DiagnosticWriter::write(Stream::STANDARD_ERROR, "the last line\n");
        std::exit(0);
    }
    ::close(peer->writeEnd);
    peer->writeEnd = -1;
    std::optional<int> ended;
    if (GetParam().read) {
        // Read until the child's end closes the pipe.
        while (peer->drain()) {
            pollfd readable{peer->readEnd, POLLIN, 0};
            if (::poll(&readable, 1, static_cast<int>(std::chrono::milliseconds(LIMIT).count())) != 1) break;
        }
        ended = waitForChild(child);
        EXPECT_EQ(afterFiller(peer->read), "the last line\n");
    } else {
        ended = waitForChild(child);
    }
    EXPECT_EQ(ended, std::optional<int>(0));
}

INSTANTIATE_TEST_SUITE_P(Readers, ExitTest,
                         testing::Values(ExitCase{"StreamRead", true}, ExitCase{"NobodyReads", false}), ByRowName{});

}  // namespace

// What a host may do to the process while the library writes: end it from a signal handler, hide
// /proc, give it standard error open for reading only, or print a line of any length.
namespace {

// Whether a child forked here may start a thread: ThreadSanitizer ends one whose parent has some.
constexpr bool childMayStartThreads() {
    return !underThreadSanitizer();
}

// The exit status a child gives when this machine cannot set up its case.
constexpr int CANNOT_TRY = 77;

// A host whose signal handler ends the process with exit() (wrong, but common): the signal may come
// while the thread it interrupts is in the middle of a diagnostic, and the exit must still end.
void exitOnSignal(int) {
    std::exit(5);
}

TEST(DiagnosticWriterHost, AnExitFromASignalHandlerOfAWritingThreadEnds) {
    if (!childMayStartThreads()) GTEST_SKIP() << "a forked child cannot start threads under ThreadSanitizer";
    // Each child interrupts a thread that does nothing but write diagnostics, nearly always inside one.
    constexpr int CHILDREN = 4;
    std::vector<pid_t> children;
    for (int i = 0; i < CHILDREN; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            exitingChild = true;
            const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            ::dup2(nowhere, STDERR_FILENO);
            struct sigaction action {};
            action.sa_handler = &exitOnSignal;
            sigemptyset(&action.sa_mask);
            ::sigaction(SIGUSR1, &action, nullptr);
            sigset_t usr1;
            sigemptyset(&usr1);
            sigaddset(&usr1, SIGUSR1);
            // Only the writing thread takes the signal.
            ::pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
            std::atomic<unsigned> written{0};
            std::thread writing([&written, usr1] {
                ::pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
                for (;;) {
                    DiagnosticWriter::write(Stream::STANDARD_ERROR, "a line of a busy thread\n");
                    written.fetch_add(1);
                }
            });
            while (written.load() < 1000) {
            }
            ::pthread_kill(writing.native_handle(), SIGUSR1);
            for (;;) ::pause();
        }
        children.push_back(child);
    }
    const auto giveUp = std::chrono::steady_clock::now() + LIMIT;
    for (const pid_t child : children) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        EXPECT_EQ(waitForChild(child, left), std::optional<int>(5)) << "the exit waited for ever";
    }
}

// Hides /proc from the calling (single-threaded, forked) process, as a chroot or a container
// without it has it. False when this machine does not let it.
bool hideProc() {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) return false;
    return ::access("/proc/self/fd", F_OK) != 0;
}

// A terminal that nobody reads, with room left for less than a line: a blocking write of the line
// would wait.
int nearlyFullTerminal() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return -1;
    const char* name = ::ptsname(master);
    if (name == nullptr) return -1;
    const int terminal = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return -1;
    termios raw{};
    if (::tcgetattr(terminal, &raw) != 0) return -1;
    ::cfmakeraw(&raw);
    if (::tcsetattr(terminal, TCSANOW, &raw) != 0) return -1;
    fill(terminal);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    // Read a little at a time, only until the terminal says it takes more again.
    std::array<char, 64> some{};
    for (int read = 0; read < 4096; ++read) {
        pollfd writable{terminal, POLLOUT, 0};
        if (::poll(&writable, 1, 0) == 1) return terminal;
        if (::read(master, some.data(), some.size()) <= 0) {
            pollfd readable{master, POLLIN, 0};
            (void)::poll(&readable, 1, 100);
        }
    }
    return -1;
}

// The read end of a pipe that holds the host's own data, as standard error: the host's descriptor
// cannot be written, and what the host reads from the pipe must stay its own.
constexpr std::string_view HOST_DATA = "the host's own input\n";
int pipeReadEnd(int& writeEnd) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
    writeEnd = ends[1];
    if (::write(writeEnd, HOST_DATA.data(), HOST_DATA.size()) != static_cast<ssize_t>(HOST_DATA.size())) return -1;
    return ends[0];
}

struct HostStreamCase {
    const char* name;
    bool withoutProc;
    // The descriptor to stand as standard error, or -1 when it cannot be made here.
    std::function<int(int& other)> make;
    // What the child checks once the write returned: true when the host's stream is as it should be.
    std::function<bool(int stream, int other)> check;
};

class HostStreamTest : public testing::TestWithParam<HostStreamCase> {};

TEST_P(HostStreamTest, AWriteReturnsAtOnceAndTouchesNothingOfTheHost) {
    const HostStreamCase& c = GetParam();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (c.withoutProc && !hideProc()) ::_exit(CANNOT_TRY);
        int other = -1;
        const int stream = c.make(other);
        if (stream < 0) ::_exit(CANNOT_TRY);
        ::dup2(stream, STDERR_FILENO);
        DiagnosticWriter::write(Stream::STANDARD_ERROR, std::string(4000, 'd') + "\n");
        (void)DiagnosticWriter::flush(0ms);
        ::_exit(c.check(stream, other) ? 0 : 1);
    }
    const std::optional<int> ended = waitForChild(child);
    if (ended == std::optional<int>(CANNOT_TRY)) GTEST_SKIP() << "this machine cannot make the case";
    EXPECT_EQ(ended, std::optional<int>(0)) << (ended ? "the host's stream was written" : "the write waited");
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostStreamTest,
    testing::Values(HostStreamCase{"TerminalWithoutProc", true, [](int&) { return nearlyFullTerminal(); },
                                   [](int, int) { return true; }},
                    HostStreamCase{"ReadEndOfAPipe", false, [](int& writeEnd) { return pipeReadEnd(writeEnd); },
                                   [](int stream, int) {
                                       std::string read;
                                       ::fcntl(stream, F_SETFL, O_NONBLOCK);
                                       (void)readAvailable(stream, read);
                                       return read == HOST_DATA;
                                   }},
                    HostStreamCase{"ReadEndOfAPipeWithoutProc", true,
                                   [](int& writeEnd) { return pipeReadEnd(writeEnd); },
                                   [](int stream, int) {
                                       std::string read;
                                       ::fcntl(stream, F_SETFL, O_NONBLOCK);
                                       (void)readAvailable(stream, read);
                                       return read == HOST_DATA;
                                   }}),
    ByRowName{});

// A line longer than what may wait for a full stream is kept only up to that bound: the memory a
// stream that nobody reads holds stays bounded, whatever one line holds.
TEST(DiagnosticWriterHost, KeepsNoMoreOfAHugeLineThanTheBound) {
    std::unique_ptr<FullPeer> peer = fullPipe();
    ASSERT_NE(peer, nullptr);
    const std::string huge = "a huge line " + std::string(1024 * 1024, 'h') + "\n";
    {
        StandardStreamAs redirected(STDERR_FILENO, peer->writeEnd);
        DiagnosticWriter::write(Stream::STANDARD_ERROR, huge);
        readUntilFlushed(*peer);
        DiagnosticWriter::write(Stream::STANDARD_ERROR, "the next line\n");
        readUntilFlushed(*peer);
    }
    const std::string arrived = afterFiller(peer->read);
    EXPECT_LE(arrived.size(), DiagnosticWriter::PENDING_LIMIT + 200);
    EXPECT_EQ(arrived.rfind("a huge line ", 0), 0u) << "the line's start is missing";
    EXPECT_TRUE(arrived.ends_with("\nthe next line\n"));
}

}  // namespace

namespace {

// A write to a stream without a reader raises SIGPIPE; the host's own signal, pending when the
// library writes, stays pending, and the host's mask stays as it was.
struct PipeSignalCase {
    const char* name;
    bool hostBlocks;   // the host blocks SIGPIPE on the writing thread
    bool hostPending;  // and has one pending there
    bool socket;       // the stream is a socket without a peer rather than a pipe without a reader
};

class PipeSignalTest : public testing::TestWithParam<PipeSignalCase> {};

bool pipeSignalPending() {
    sigset_t pending;
    sigemptyset(&pending);
    return ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

TEST_P(PipeSignalTest, IsNeitherRaisedNorTakenFromTheHost) {
    const PipeSignalCase& c = GetParam();
    int ends[2];
    const int made = c.socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) : ::pipe2(ends, O_CLOEXEC);
    ASSERT_EQ(made, 0);
    const int gone = c.socket ? ends[1] : ends[0];
    const int stream = c.socket ? ends[0] : ends[1];
    ::close(gone);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        ::pthread_sigmask(c.hostBlocks ? SIG_BLOCK : SIG_UNBLOCK, &pipeOnly, nullptr);
        if (c.hostPending) ::pthread_kill(::pthread_self(), SIGPIPE);
        ::dup2(stream, STDERR_FILENO);
        for (int i = 0; i < 3; ++i) DiagnosticWriter::write(Stream::STANDARD_ERROR, "nobody reads this\n");
        (void)DiagnosticWriter::flush(0ms);
        sigset_t mask;
        ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        if ((sigismember(&mask, SIGPIPE) == 1) != c.hostBlocks) ::_exit(2);
        if (pipeSignalPending() != c.hostPending) ::_exit(3);
        if (c.hostPending) {
            // Exactly the host's one.
            const timespec now{};
            if (::sigtimedwait(&pipeOnly, nullptr, &now) != SIGPIPE || pipeSignalPending()) ::_exit(4);
        }
        ::_exit(0);
    }
    ::close(stream);
    EXPECT_EQ(waitForChild(child), std::optional<int>(0))
        << "2: the mask changed, 3: the pending signals changed, 4: more than the host's one, none: killed";
}

INSTANTIATE_TEST_SUITE_P(Hosts, PipeSignalTest,
                         testing::Values(PipeSignalCase{"DefaultDisposition", false, false, false},
                                         PipeSignalCase{"Blocked", true, false, false},
                                         PipeSignalCase{"BlockedAndPending", true, true, false},
                                         PipeSignalCase{"SocketBlockedAndPending", true, true, true}),
                         ByRowName{});

// Several library threads at once into a pipe that is read meanwhile: every line arrives whole,
// each thread's in its order, and what does not arrive is counted.
TEST(DiagnosticWriterHost, LinesOfSeveralThreadsArriveWholeInTheirOrderOrCounted) {
    constexpr int THREADS = 4;
    constexpr int LINES = 2000;
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    std::string read;
    {
        StandardStreamAs redirected(STDERR_FILENO, ends[1]);
        std::atomic<bool> done{false};
        std::thread reader([&] {
            while (!done.load()) {
                (void)readAvailable(ends[0], read);
                pollfd readable{ends[0], POLLIN, 0};
                (void)::poll(&readable, 1, 10);
            }
        });
        std::vector<std::thread> writers;
        for (int t = 0; t < THREADS; ++t) {
            writers.emplace_back([t] {
                for (int i = 0; i < LINES; ++i) {
                    std::string line = "thread " + std::to_string(t) + " line " + std::to_string(i) + " ";
                    line.resize(120, '.');
                    DiagnosticWriter::write(Stream::STANDARD_ERROR, line + "\n");
                }
            });
        }
        for (std::thread& writer : writers) writer.join();
        bool flushed = false;
        for (int round = 0; round < 1000 && !flushed; ++round) flushed = DiagnosticWriter::flush(LIMIT);
        done.store(true);
        reader.join();
        (void)readAvailable(ends[0], read);
    }
    ::close(ends[0]);
    ::close(ends[1]);
    std::array<int, THREADS> next{};
    std::uint64_t arrived = 0;
    std::uint64_t dropped = 0;
    std::size_t at = 0;
    while (at < read.size()) {
        const std::size_t end = read.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "a line was cut";
        const std::string line = read.substr(at, end - at);
        at = end + 1;
        int thread = -1;
        int number = -1;
        unsigned long long count = 0;
        if (std::sscanf(line.c_str(), "thread %d line %d ", &thread, &number) == 2) {
            ASSERT_EQ(line.size(), 120u) << "a line mixed with another: " << line;
            ASSERT_TRUE(thread >= 0 && thread < THREADS) << line;
            ASSERT_GE(number, next[thread]) << "out of order: " << line;
            next[thread] = number + 1;
            ++arrived;
        } else if (std::sscanf(line.c_str(), "vorlan_link: %llu diagnostic line", &count) == 1) {
            dropped += count;
        } else {
            FAIL() << "a line that nobody wrote: " << line;
        }
    }
    EXPECT_EQ(arrived + dropped, static_cast<std::uint64_t>(THREADS) * LINES);
}

}  // namespace
