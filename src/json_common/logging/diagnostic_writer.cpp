#include "json_common/logging/diagnostic_writer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <thread>

#include "json_common/write_signal_guard.hpp"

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

// A write to a pipe whose own flag asks it not to wait: it needs neither /proc nor the right to open
// the pipe anew (a pipe of another user's), and has no moment in which another writer could take
// the room it saw. Empty on kernels that do not honour the flag for pipes.
std::optional<Attempt> writeWithoutWaitingFlag(int fd, std::string_view bytes) {
    iovec piece{const_cast<char*>(bytes.data()), bytes.size()};
    const ssize_t result = ::pwritev2(fd, &piece, 1, -1, RWF_NOWAIT);
    if (result < 0 && (errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL)) return std::nullopt;
    return fromResult(result);
}

// An open of the host's pipe or terminal of our own, with O_NONBLOCK: the host's file description
// keeps its flags, so the host's own writes go on waiting as it expects. Closed again at once:
// kept, it would hold the pipe open after the host closed its end, and whoever reads it would never
// see its end. Empty when it cannot be opened, with errno telling why.
std::optional<Attempt> writeThroughOpen(const char* path, const struct stat& status, std::string_view bytes) {
    int own = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own < 0) return std::nullopt;
    if (own <= STDERR_FILENO) {
        // The host closed a standard stream: its number is not ours to hold, even for a moment.
        const int moved = ::fcntl(own, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(own);
        if (moved < 0) return std::nullopt;
        own = moved;
    }
    // A name that leads elsewhere now (a terminal's name given to another) is not the host's
    // stream: a terminal is the same by its device number, a pipe by its inode.
    struct stat opened {};
    const bool same = ::fstat(own, &opened) == 0 &&
                      (S_ISCHR(status.st_mode) ? S_ISCHR(opened.st_mode) && opened.st_rdev == status.st_rdev
                                               : opened.st_dev == status.st_dev && opened.st_ino == status.st_ino);
    if (!same) {
        ::close(own);
        errno = ENOENT;
        return std::nullopt;
    }
    const Attempt attempt = fromResult(::write(own, bytes.data(), bytes.size()));
    ::close(own);
    return attempt;
}

std::array<char, 32> descriptorPath(int fd) {
    std::array<char, 32> path{};
    constexpr std::string_view prefix = "/proc/self/fd/";
    std::copy(prefix.begin(), prefix.end(), path.begin());
    const auto [end, ec] = std::to_chars(path.data() + prefix.size(), path.data() + path.size() - 1, fd);
    (void)ec;
    *end = '\0';
    return path;
}

Attempt writePipe(int fd, const struct stat& status, std::string_view bytes) {
    if (std::optional<Attempt> attempt = writeWithoutWaitingFlag(fd, bytes)) return *attempt;
    if (std::optional<Attempt> attempt = writeThroughOpen(descriptorPath(fd).data(), status, bytes)) {
        return *attempt;
    }
    // A FIFO's open reports a missing reader.
    if (errno == ENXIO) return {Attempt::Kind::GONE};
    // Without /proc on such a kernel: a pipe takes a write of up to PIPE_BUF bytes whole once it
    // says it can take more, so such a write does not wait (unless another writer is quicker).
    pollfd ready{fd, POLLOUT, 0};
    if (::poll(&ready, 1, 0) != 1) return {Attempt::Kind::FULL};
    if ((ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return {Attempt::Kind::GONE};
    return fromResult(::write(fd, bytes.data(), std::min(bytes.size(), std::size_t{PIPE_BUF})));
}

Attempt writeTerminal(int fd, const struct stat& status, std::string_view bytes) {
    if (std::optional<Attempt> attempt = writeThroughOpen(descriptorPath(fd).data(), status, bytes)) {
        return *attempt;
    }
    // Without /proc, through the terminal's name, looked up as ttyname does.
    std::array<char, 256> name{};
    if (::ttyname_r(fd, name.data(), name.size()) == 0) {
        if (std::optional<Attempt> attempt = writeThroughOpen(name.data(), status, bytes)) return *attempt;
    }
    // A terminal takes no more than it has room for without waiting, and nothing tells how much
    // room it has: with no open of our own, what is meant for it is given up rather than waited for.
    return {Attempt::Kind::GONE};
}

Attempt writeWithoutWaiting(int fd, std::string_view bytes) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return {Attempt::Kind::GONE};
    // A stream the host opened for reading only takes nothing; an open of our own for writing would
    // put the library's lines into what the host reads.
    const int access = ::fcntl(fd, F_GETFL);
    if (access < 0 || (access & O_ACCMODE) == O_RDONLY) return {Attempt::Kind::GONE};
    // A pipe without a reader raises SIGPIPE, a file at the host's size limit SIGXFSZ: both end the
    // host by default, so neither reaches it from a diagnostic.
    const WriteSignalGuard quiet;
    if (S_ISSOCK(status.st_mode)) {
        return fromResult(::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL));
    }
    if (S_ISFIFO(status.st_mode)) return writePipe(fd, status, bytes);
    if (S_ISCHR(status.st_mode) && ::isatty(fd) == 1) return writeTerminal(fd, status, bytes);
    // A file or a device such as /dev/null takes what it is given.
    return fromResult(::write(fd, bytes.data(), bytes.size()));
}

// A line longer than what may wait for a stream is cut to that bound, before a character's first
// byte: what waits for a stream that nobody reads stays within the bound whatever one line holds.
void cutToBound(std::string& text) {
    constexpr std::string_view CUT = " [cut]\n";
    if (text.size() <= DiagnosticWriter::PENDING_LIMIT) return;
    std::size_t keep = DiagnosticWriter::PENDING_LIMIT - CUT.size();
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    text.resize(keep);
    text += CUT;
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
        cutToBound(text);
        if (bytes.empty()) {
            bytes = std::move(text);
        } else {
            bytes += text;
        }
    }
};

struct Writer {
    std::mutex mutex;
    // The thread that holds the lock, so that the same thread never waits for it: a host's signal
    // handler that exits, or writes, while its thread was in the middle of a line.
    std::atomic<std::thread::id> holder{};
    std::array<PendingStream, 2> streams{PendingStream{STDOUT_FILENO, "standard output", {}, 0},
                                         PendingStream{STDERR_FILENO, "standard error", {}, 0}};
    // Lines given up because the lock could not be had in time, counted with the dropped ones.
    std::array<std::atomic<std::uint64_t>, 2> unplaced{};

    static std::size_t index(DiagnosticWriter::Stream stream) {
        return stream == DiagnosticWriter::Stream::STANDARD_OUTPUT ? 0 : 1;
    }
};

// Takes `mutex` if it can be had before `deadline`. Tried again after pauses that grow to a
// millisecond rather than waited for: a wait that the deadline bounds needs a timed lock, and a
// pause between tries bounds it without one (and asks nothing of the clock but the steady one).
bool lockBefore(std::mutex& mutex, Clock::time_point deadline) {
    if (mutex.try_lock()) return true;
    std::chrono::microseconds pause{20};
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        if (mutex.try_lock()) return true;
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
}

// The writer's lock, waited for until `deadline` at most, and not at all by the thread that holds
// it already. Whoever holds it writes without waiting, so it is had at once unless the holder was
// stopped by a signal, or is the thread itself.
class Hold {
public:
    Hold(Writer& writer, Clock::time_point deadline) : writer_(writer) {
        if (writer.holder.load(std::memory_order_relaxed) == std::this_thread::get_id()) return;
        if (!lockBefore(writer.mutex, deadline)) return;
        writer.holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
        held_ = true;
        for (std::size_t i = 0; i < writer.streams.size(); ++i) {
            writer.streams[i].dropped += writer.unplaced[i].exchange(0);
        }
    }
    ~Hold() {
        if (!held_) return;
        writer_.holder.store(std::thread::id(), std::memory_order_relaxed);
        writer_.mutex.unlock();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    explicit operator bool() const { return held_; }

private:
    Writer& writer_;
    bool held_ = false;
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
    child.holder.store(std::thread::id());
    for (PendingStream& stream : child.streams) {
        new (&stream.bytes) std::string();
        stream.dropped = 0;
    }
    for (std::atomic<std::uint64_t>& count : child.unplaced) count.store(0);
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
        const Hold hold(shared, Clock::now() + EXIT_BOUND);
        if (!hold) {
            shared.unplaced[Writer::index(stream)].fetch_add(1);
            return;
        }
        PendingStream& pending = shared.streams[Writer::index(stream)];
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
                const Hold hold(shared, deadline);
                if (!hold) return false;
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
