#pragma once
// Two signals that a write raises on the writing thread itself end the process by default: SIGPIPE,
// for a pipe or a FIFO whose reader has gone (a crashed plotter, a `head`), and SIGXFSZ, for a file
// grown to the size limit the host set. A host program would be killed by a save, or by a diagnostic
// line into a standard stream that is such a pipe or file. A socket write
// says so itself (MSG_NOSIGNAL); a file write cannot, and the dispositions are the host's, which a
// library leaves alone. So while a guard lives, both are blocked on the calling thread, and the one
// its writes raised is taken away before the thread's mask is restored: the write fails with EPIPE
// or EFBIG and nothing else happens, whatever the host's dispositions.
//
// Only what the writes raised is taken: the signal pending on this thread itself that was not
// before the guard began. One of the host's own stays pending as it was (on the thread, or one sent
// to the process, which a thread of the host takes, or this one once its mask is back).

#include <signal.h>

class WriteSignalGuard {
public:
    WriteSignalGuard() noexcept;
    ~WriteSignalGuard();
    WriteSignalGuard(const WriteSignalGuard&) = delete;
    WriteSignalGuard& operator=(const WriteSignalGuard&) = delete;

private:
    sigset_t previous_{};
    // Of the guarded signals, those pending on this thread itself when the guard began.
    sigset_t pendingBefore_{};
    bool blocked_ = false;
};
