#include "json_common/logging/diagnostic_writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "support/naming/case_name.hpp"
#include "support/streams/full_standard_stream.hpp"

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
std::optional<int> waitForChild(pid_t child) {
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (handle >= 0) {
        pollfd ended{handle, POLLIN, 0};
        const int ready = ::poll(&ended, 1, static_cast<int>(std::chrono::milliseconds(LIMIT).count()));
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
