#include "file_io/pipe_signal_guard.hpp"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace {

sigset_t pipeSignal() noexcept {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

bool pipeSignalPending() noexcept {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

PipeSignalGuard::PipeSignalGuard() noexcept {
    const sigset_t set = pipeSignal();
    blocked_ = pthread_sigmask(SIG_BLOCK, &set, &previous_) == 0;
    // Read once the signal is blocked, so one that arrives in between counts as the host's.
    pendingBefore_ = blocked_ && pipeSignalPending();
}

PipeSignalGuard::~PipeSignalGuard() {
    if (!blocked_) return;
    // What the guarded writes left in errno is what their caller reads next.
    const int error = errno;
    if (!pendingBefore_ && pipeSignalPending()) {
        const sigset_t set = pipeSignal();
        const timespec now{};
        while (sigtimedwait(&set, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    errno = error;
}
