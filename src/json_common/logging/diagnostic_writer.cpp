#include "json_common/logging/diagnostic_writer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

// What one attempt to write did.
struct Attempt {
    enum class Kind {
        TAKEN,  // `taken` bytes went out (possibly fewer than offered)
        FULL,   // nothing now; the stream may take more later
        GONE,   // the stream is closed or has no reader: nothing it waits for will ever go out
    };
    Kind kind;
    std::size_t taken = 0;
};

Attempt fromResult(ssize_t result) {
    if (result >= 0) return {Attempt::Kind::TAKEN, static_cast<std::size_t>(result)};
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return {Attempt::Kind::FULL};
    return {Attempt::Kind::GONE};
}

// A write to a pipe without a reader raises SIGPIPE, whose default ends the host. For one write it
// is blocked on this thread, and one that the write raised is taken back before it is unblocked;
// the process's disposition stays as the host set it.
class QuietPipeSignal {
public:
    QuietPipeSignal() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
        sigset_t pending;
        sigemptyset(&pending);
        alreadyPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }
    ~QuietPipeSignal() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    QuietPipeSignal(const QuietPipeSignal&) = delete;
    QuietPipeSignal& operator=(const QuietPipeSignal&) = delete;

    ssize_t write(int fd, std::string_view bytes) {
        const ssize_t result = ::write(fd, bytes.data(), bytes.size());
        if (result < 0 && errno == EPIPE && !alreadyPending_) {
            const int error = errno;
            const timespec now{};
            (void)sigtimedwait(&pipe_, nullptr, &now);
            errno = error;
        }
        return result;
    }

private:
    sigset_t pipe_{};
    sigset_t previous_{};
    bool alreadyPending_ = false;
};

// A pipe or a terminal is written through an open of its own with O_NONBLOCK: the host's file
// description keeps its flags, so the host's own writes go on waiting as it expects. The open is
// closed again at once: kept, it would hold the pipe open after the host closed its end, and
// whoever reads it would never see its end.
Attempt writeThroughOwnOpen(int fd, std::string_view bytes) {
    std::array<char, 32> path{};
    constexpr std::string_view prefix = "/proc/self/fd/";
    std::copy(prefix.begin(), prefix.end(), path.begin());
    const auto [end, ec] = std::to_chars(path.data() + prefix.size(), path.data() + path.size() - 1, fd);
    (void)ec;
    *end = '\0';
    const int own = ::open(path.data(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own < 0) {
        // A FIFO's open reports a missing reader.
        if (errno == ENXIO) return {Attempt::Kind::GONE};
        // Without /proc: the stream takes a write of up to PIPE_BUF bytes whole once it says it can
        // take more, so such a write does not wait.
        pollfd ready{fd, POLLOUT, 0};
        if (::poll(&ready, 1, 0) != 1) return {Attempt::Kind::FULL};
        if ((ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return {Attempt::Kind::GONE};
        QuietPipeSignal quiet;
        return fromResult(quiet.write(fd, bytes.substr(0, PIPE_BUF)));
    }
    Attempt attempt{Attempt::Kind::FULL};
    {
        QuietPipeSignal quiet;
        attempt = fromResult(quiet.write(own, bytes));
    }
    ::close(own);
    return attempt;
}

Attempt writeWithoutWaiting(int fd, std::string_view bytes) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return {Attempt::Kind::GONE};
    if (S_ISSOCK(status.st_mode)) {
        return fromResult(::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL));
    }
    if (S_ISFIFO(status.st_mode) || (S_ISCHR(status.st_mode) && ::isatty(fd) == 1)) {
        return writeThroughOwnOpen(fd, bytes);
    }
    // A file or a device such as /dev/null takes what it is given.
    return fromResult(::write(fd, bytes.data(), bytes.size()));
}

struct PendingStream {
    int fd;
    std::string_view name;
    std::string bytes;
    std::uint64_t dropped = 0;

    // Writes what the stream takes now. True when nothing waits any more.
    bool drain() {
        while (!bytes.empty()) {
            const Attempt attempt = writeWithoutWaiting(fd, bytes);
            if (attempt.kind == Attempt::Kind::GONE) {
                bytes.clear();
                dropped = 0;
            } else if (attempt.kind == Attempt::Kind::FULL || attempt.taken == 0) {
                return false;
            } else {
                bytes.erase(0, attempt.taken);
            }
        }
        return true;
    }

    bool hasRoomFor(std::size_t size) const {
        return bytes.empty() || bytes.size() + size <= DiagnosticWriter::PENDING_LIMIT;
    }

    // The stream learns of the lines it missed before the next line it takes.
    bool tellDropped() {
        if (dropped == 0) return true;
        std::array<char, 24> count{};
        const auto [end, ec] = std::to_chars(count.data(), count.data() + count.size(), dropped);
        (void)ec;
        std::string notice = "vorlan_link: ";
        notice.append(count.data(), end);
        notice.append(dropped == 1 ? " diagnostic line dropped, " : " diagnostic lines dropped, ");
        notice.append(name).append(" could not take them\n");
        if (!hasRoomFor(notice.size())) return false;
        bytes += notice;
        dropped = 0;
        return true;
    }

    void add(std::string text) {
        if (!tellDropped() || !hasRoomFor(text.size())) {
            ++dropped;
            return;
        }
        if (bytes.empty()) {
            bytes = std::move(text);
        } else {
            bytes += text;
        }
    }
};

struct Writer {
    std::mutex mutex;
    std::array<PendingStream, 2> streams{PendingStream{STDOUT_FILENO, "standard output", {}, 0},
                                         PendingStream{STDERR_FILENO, "standard error", {}, 0}};

    PendingStream& of(DiagnosticWriter::Stream stream) {
        return streams[stream == DiagnosticWriter::Stream::STANDARD_OUTPUT ? 0 : 1];
    }
};

// Made while the library is loaded, before any of its threads runs, and never destroyed: the
// library's threads may still write while the process exits. Made on the first diagnostic instead,
// a fork while another thread made it would leave the child waiting for ever at its own first one.
// Only a static initialiser of another file of a static link can come here before the one below.
Writer* loaded = nullptr;

Writer& writer() {
    if (loaded == nullptr) loaded = new Writer;
    return *loaded;
}

// A forked child starts afresh. The lock is not held across the fork (the fork handlers of other
// parts take locks that a thread writing a diagnostic may hold), so another thread may have held it,
// or been changing what waits, at that moment: that thread is not in the child, and its objects are
// made anew rather than released. What waited is the parent's to write.
void startAfreshInChild() {
    Writer& child = writer();
    new (&child.mutex) std::mutex();
    for (PendingStream& stream : child.streams) {
        new (&stream.bytes) std::string();
        stream.dropped = 0;
    }
}

void flushAtExit() {
    (void)DiagnosticWriter::flush(DiagnosticWriter::EXIT_BOUND);
}

// While the library is loaded, once the writer is in place for the handlers to find.
[[maybe_unused]] const bool followsForksAndExit = [] {
    (void)writer();
    const bool forks = pthread_atfork(nullptr, nullptr, &startAfreshInChild) == 0;
    const bool exits = std::atexit(&flushAtExit) == 0;
    return forks && exits;
}();

}  // namespace

void DiagnosticWriter::write(Stream stream, std::string text) noexcept {
    try {
        Writer& shared = writer();
        std::lock_guard lock(shared.mutex);
        PendingStream& pending = shared.of(stream);
        // A stream that took nothing of what waited takes nothing more just now.
        const bool drained = pending.drain();
        pending.add(std::move(text));
        if (drained) (void)pending.drain();
    } catch (...) {
        // Without memory for it the line is lost; the caller goes on.
    }
}

bool DiagnosticWriter::flush(std::chrono::milliseconds bound) noexcept {
    const Clock::time_point deadline = Clock::now() + bound;
    try {
        Writer& shared = writer();
        for (;;) {
            std::array<pollfd, 2> waiting{};
            nfds_t count = 0;
            {
                std::lock_guard lock(shared.mutex);
                for (PendingStream& stream : shared.streams) {
                    const bool told = stream.tellDropped();
                    if (!stream.drain() || !told) waiting[count++] = pollfd{stream.fd, POLLOUT, 0};
                }
            }
            if (count == 0) return true;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= std::chrono::milliseconds::zero()) return false;
            // Slices, so that a stream that says it can take more but then takes nothing (another
            // writer was quicker) does not keep this loop busy.
            constexpr std::chrono::milliseconds SLICE{20};
            (void)::poll(waiting.data(), count, static_cast<int>(std::min(left, SLICE).count()));
        }
    } catch (...) {
        return false;
    }
}
