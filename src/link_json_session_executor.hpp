#pragma once

#include <functional>
#include <memory>

// The one thread on which a client session calls user code: completions of asynchronous
// requests and jobs, events, live data and status changes. Tasks run one at a time, in the order
// they were posted, and never while a lock of the session is held.
//
// The thread starts with the first task and may end and start again; it is always owned by this
// object. Destroyed on its own thread (a callback dropped the last reference to the session), it
// lets the thread run out by itself instead of joining it.
class SessionCallbackExecutor {
public:
    SessionCallbackExecutor();
    ~SessionCallbackExecutor();
    SessionCallbackExecutor(const SessionCallbackExecutor&) = delete;
    SessionCallbackExecutor& operator=(const SessionCallbackExecutor&) = delete;

    // Queues `task`. An exception leaving it is reported on standard error and goes no further.
    void post(std::function<void()> task);
    // True on the executor's thread, while it runs a task.
    bool runsOnThisThread() const;
    // Runs everything posted so far and ends the thread. On the executor's own thread it cannot
    // wait for itself: the tasks queued so far then run right here, in order.
    void drain();

private:
    struct State;
    std::shared_ptr<State> state;
};
