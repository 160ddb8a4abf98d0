#pragma once
// A write to a pipe or a FIFO whose reader has gone raises SIGPIPE, whose default disposition ends
// the process: a host program would be killed because a plotter reading its output crashed. A
// socket write says so itself (MSG_NOSIGNAL); a write to a pipe cannot, and the disposition is the
// host's, which a library leaves alone. So while a guard lives, SIGPIPE is blocked on the calling
// thread, and the one its writes raised is taken away before the thread's mask is restored: the
// write fails with EPIPE and nothing else happens, whatever the host's disposition. A SIGPIPE that
// was pending already when the guard began (the host's own, with the signal blocked) stays pending.

#include <signal.h>

class PipeSignalGuard {
public:
    PipeSignalGuard() noexcept;
    ~PipeSignalGuard();
    PipeSignalGuard(const PipeSignalGuard&) = delete;
    PipeSignalGuard& operator=(const PipeSignalGuard&) = delete;

private:
    sigset_t previous_{};
    bool blocked_ = false;
    bool pendingBefore_ = false;
};
