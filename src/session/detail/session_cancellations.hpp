#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// The manual cancellations of one session, counted, and the calls they must reach.
//
// A cancellation empties the session's registries one after another; a call that began before it
// but had not registered yet (between its start and its first request) would miss it and run on.
// So each cancellation is counted before the registries are emptied, each call notes the count
// when it begins (a Call on its thread, for the outermost call of this session only), and when it
// is about to send, a count that moved since means a cancel met it on the way: it ends there as
// cancelled instead of sending.
//
// A call that had sent already has its text in the low-level send queue, where the cancel
// withdraws it unless its write has begun. The hand-over lock keeps the two apart: a call holds it
// from its look at the count until its text is queued, a cancel from emptying the requests until
// it has counted and withdrawn their texts. So each text of a call the cancel ends was queued
// before the withdrawal, or its call sees the count and sends nothing.
class SessionCancellations {
public:
    SessionCancellations() = default;
    SessionCancellations(const SessionCancellations&) = delete;
    SessionCancellations& operator=(const SessionCancellations&) = delete;

    // One call of the session on this thread, from its start to its return.
    class Call {
    public:
        explicit Call(const SessionCancellations& cancellations);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        friend class SessionCancellations;
        const SessionCancellations& owner;
        std::uint64_t seen;
        const Call* outer;
        bool outermost;
    };

    // Hides the calls under way on this thread for the scope: code that interrupts them on their
    // own thread (a signal handler run while one waits) starts its calls as outermost ones, which
    // only a cancellation after their own start ends.
    class OutsideCalls {
    public:
        OutsideCalls();
        ~OutsideCalls();
        OutsideCalls(const OutsideCalls&) = delete;
        OutsideCalls& operator=(const OutsideCalls&) = delete;

    private:
        const Call* hidden;
    };

    [[nodiscard]] std::unique_lock<std::mutex> holdHandOver() const { return std::unique_lock(handOver); }
    // Counted once the requests are emptied, before the other registries are.
    void count() { counter.fetch_add(1); }
    // True when a cancellation came since the outermost call of this session on this thread began.
    bool metCurrentCall() const;

private:
    std::atomic<std::uint64_t> counter{0};
    mutable std::mutex handOver;
};
