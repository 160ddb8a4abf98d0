#include "json_common/write_signal_guard.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <string_view>

namespace {

constexpr std::array<int, 2> GUARDED{SIGPIPE, SIGXFSZ};

sigset_t guardedSignals() noexcept {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : GUARDED) sigaddset(&set, signal);
    return set;
}

// The signals pending on the calling thread itself, as the kernel lists them for the thread
// ("SigPnd"), apart from those sent to the whole process ("ShdPnd"): sigpending gives both at once.
// Read only when sigpending shows a guarded one. Where the list cannot be read (no /proc), what
// sigpending gives stands for it.
sigset_t pendingOnThisThread() noexcept {
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0) return pending;
    bool any = false;
    for (const int signal : GUARDED) any = any || sigismember(&pending, signal) == 1;
    if (!any) return pending;

    const int fd = ::open("/proc/thread-self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return pending;
    std::array<char, 8192> buffer{};
    std::size_t length = 0;
    while (length < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + length, buffer.size() - length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        length += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const std::string_view status(buffer.data(), length);
    constexpr std::string_view FIELD = "\nSigPnd:";
    const std::size_t at = status.find(FIELD);
    if (at == std::string_view::npos) return pending;
    std::size_t from = at + FIELD.size();
    while (from < status.size() && (status[from] == '\t' || status[from] == ' ')) ++from;
    std::uint64_t bits = 0;
    const auto parsed = std::from_chars(status.data() + from, status.data() + status.size(), bits, 16);
    if (parsed.ec != std::errc{}) return pending;
    sigset_t own;
    sigemptyset(&own);
    for (const int signal : GUARDED) {
        if ((bits >> (signal - 1)) & 1u) sigaddset(&own, signal);
    }
    return own;
}

}  // namespace

WriteSignalGuard::WriteSignalGuard() noexcept {
    sigemptyset(&pendingBefore_);
    const sigset_t set = guardedSignals();
    blocked_ = pthread_sigmask(SIG_BLOCK, &set, &previous_) == 0;
    // Read once the signals are blocked, so one that arrives in between counts as the host's.
    if (blocked_) pendingBefore_ = pendingOnThisThread();
}

WriteSignalGuard::~WriteSignalGuard() {
    if (!blocked_) return;
    // What the guarded writes left in errno is what their caller reads next.
    const int error = errno;
    const sigset_t pending = pendingOnThisThread();
    for (const int signal : GUARDED) {
        if (sigismember(&pending, signal) != 1 || sigismember(&pendingBefore_, signal) == 1) continue;
        // The thread's own pending signal goes before the process's, so this takes the one raised.
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, signal);
        const timespec now{};
        while (sigtimedwait(&one, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    errno = error;
}
