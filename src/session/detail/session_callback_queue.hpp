#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "session/event_queue_limit.hpp"

// The one thread on which a client session calls user code, and the queue in front of it:
// completions of asynchronous requests and jobs, events, live data and status changes. Tasks run
// one at a time, in the order they were posted, and never while a lock of the session is held.
//
// Two kinds of task share the queue. Completions end something the caller started; they always
// run, exactly once. Events are what the workstation pushes unasked; each is charged the memory it
// holds while it waits (its parsed tree with its storage, its closures and its entry here: the
// poster says how much), and the queue owns their bound: once the queued events hold more than
// the limit, the reader that posted them waits in waitForRoom until the callback thread has worked
// them down, so a slow callback slows the socket (and, through TCP, the workstation) instead of
// growing memory. Nothing is dropped for being late. Only discardEvents drops events: a disconnect
// does not owe anyone the backlog of a connection that is being closed.
//
// The thread starts with the first task and may end and start again; it is always owned by this
// object. Its destruction runs what is queued and ends the thread; destroyed on its own thread (a
// callback dropped the last reference to the session), it lets the thread run out by itself
// instead of joining it.
class SessionCallbackQueue {
public:
    static constexpr std::size_t DEFAULT_EVENT_BYTE_LIMIT = SessionEventQueue::DEFAULT_BYTE_LIMIT;
    // What the queue itself keeps for each task besides the task: its entry. Part of what an event
    // is charged.
    static constexpr std::size_t TASK_ENTRY_BYTES = 48;

    SessionCallbackQueue();
    ~SessionCallbackQueue();
    SessionCallbackQueue(const SessionCallbackQueue&) = delete;
    SessionCallbackQueue& operator=(const SessionCallbackQueue&) = delete;

    // Queues a completion. An exception leaving it is reported on standard error and goes no
    // further.
    void post(std::function<void()> task);
    // Queues an event that holds `bytes` bytes of memory (TASK_ENTRY_BYTES included); dropped at
    // once while the queue discards events. Never waits: true when the queued events now hold more
    // than the limit, and the caller that reads the socket should call waitForRoom before it reads
    // on.
    bool postEvent(std::function<void()> task, std::size_t bytes);
    // Waits while the queued events hold more than the limit, until the callback thread has run
    // enough of them or the queue discards events. Returns at once on any callback thread, which
    // must never wait for a callback thread.
    void waitForRoom();
    void setEventByteLimit(std::size_t bytes);
    std::size_t eventByteLimit() const;
    // Bytes held by the events queued and not yet started, as they were charged.
    std::size_t queuedEventBytes() const;

    // Drops every event not yet started, wakes a reader waiting for room and drops events posted
    // from now on, until acceptEvents. Completions stay queued and run.
    void discardEvents();
    void acceptEvents();
    // True from discardEvents until acceptEvents.
    bool discardsEvents() const;
    // How often an event has left the queue over its limit (so that its reader waited before it
    // read on), counted since the queue was made; and whether the queue is over it now. Together
    // they tell whether the client read all along since a moment.
    std::uint64_t readerHoldBacks() const;
    bool holdsReaderBack() const;

    // True on this queue's thread, while it runs a task.
    bool runsOnThisThread() const;
    // True on the callback thread of any session.
    static bool runsOnAnyCallbackThread();
    // Called (on the posting thread, with no lock held) when a post found that the thread could not
    // start: the tasks wait, and the owner must have retryStart called soon, since the next post may
    // be long in coming. Set before the first post.
    void onStall(std::function<void()> stalled);
    // True while tasks wait because the thread could not start.
    bool stalled() const;
    // Starts the thread for the tasks left waiting, if it can now.
    void retryStart();
    // Waits until every task posted before it has run, and ends the thread when that leaves the
    // queue empty. Tasks those post meanwhile are not waited for: they run afterwards, on the
    // thread, so a completion that starts the next operation (which fails at once and queues its
    // own completion) cannot hold a drain for ever. On the queue's own thread it cannot wait for
    // itself: the tasks posted before it then run right here, in order.
    void drain();

private:
    struct State;
    // True when queued events hold more than the limit afterwards.
    bool enqueue(std::function<void()> task, std::size_t bytes, bool event);
    // Starts the loop's thread, with the state's mutex held; false when it could not start.
    bool startLoop();
    // Runs what is queued on the calling thread, in order, up to the task numbered `last`.
    void runQueuedHere(std::uint32_t last);
    std::shared_ptr<State> state;
};
