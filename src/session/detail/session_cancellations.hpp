#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// The manual cancellations and the connection ends of one session, counted, and the calls they
// must reach.
//
// Either empties the session's registries one after another; a call that began before it but had
// not registered yet (between its start and its first request, or between its job's registration
// and its start request's) would miss it and run on: after a cancel, as if none had come; after a
// connection's end, on the next connection, once a reconnect has made one. So each is counted
// before the registries are emptied, each call notes the counts when it begins (a Call on its
// thread, for the outermost call of this session only), and when it is about to send, a count that
// moved since means a cancel or the connection's end met it on the way: it ends there as the one
// that met it would have ended it, instead of sending, so a call that reports either has sent
// nothing on any connection.
//
// A call that had sent already has its text in the low-level send queue, where the cancel
// withdraws it unless its write has begun (and where a closing connection drops it). The
// hand-over lock keeps the two apart: a call holds it from its look at the counts until its text
// is queued, a cancel or a connection's end from emptying the requests until it has counted (and a
// cancel until it has withdrawn their texts). So each text of a call either ends was queued before
// (on the connection that ends, for a connection's end, since the next one is made only after it
// is counted), or its call sees the count and sends nothing.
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
        std::uint64_t endsSeen;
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

    // What met the current call since it began.
    enum class Met {
        NOTHING,
        CANCEL,
        // Reported before a cancel that came as well: the connection the call was made for is gone.
        CONNECTION_END,
    };

    [[nodiscard]] std::unique_lock<std::mutex> holdHandOver() const { return std::unique_lock(handOver); }
    // Counted once the requests are emptied, before the other registries are.
    void count() { counter.fetch_add(1); }
    void countConnectionEnd() { connectionEnds.fetch_add(1); }
    // Whether a cancellation or a connection's end came since the outermost call of this session on
    // this thread began.
    Met metCurrentCall() const;

private:
    std::atomic<std::uint64_t> counter{0};
    std::atomic<std::uint64_t> connectionEnds{0};
    mutable std::mutex handOver;
};
