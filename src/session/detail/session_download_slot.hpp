#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "json_common/logging/error_object.hpp"
#include "threads/reading_time.hpp"

// The one download a session has in flight. Binary messages carry no request id, so the next
// binary message is the content of the download that holds the slot, and the slot decides whose
// it is:
// - a download is installed only while no other holds the slot (a later one waits, never
//   displaces it);
// - each download ends exactly once: with its content, its time limit, a message over its size,
//   or a cancellation;
// - a download's time limit ends with the download, whichever way it ends (removal and
//   abandonment included): the slot holds its stop and calls it then, so no timer outlives what
//   it limits;
// - a download that ends without its content after its request was sent (time limit, a manual
//   cancellation, a caller that gave up) leaves that content owed: when it comes it is dropped,
//   and the next download waits for it instead of taking it. A closed connection owes nothing.
//
// Handlers are called with the slot's mutex held: they only hand the content over and wake their
// caller, and must not come back into the slot.
class SessionDownloadSlot {
public:
    // Called once: with the content and no error, or with an empty string and the error.
    using Handler = std::shared_ptr<std::function<void(std::string&&, std::optional<ErrorObject>)>>;
    // Sets the longest binary message the transport takes in (the slot's caller owns the
    // transport); called with the slot's mutex held.
    using BinaryLimit = std::function<void(std::uint64_t)>;

    // The limit while no download is pending. The wait for the slot counts in `reading` when
    // given: content owed to the download before waits unread behind the client's own backlog.
    explicit SessionDownloadSlot(BinaryLimit binaryLimit, std::uint64_t idleLimit,
                                 const ReadingTime* reading = nullptr);

    // Waits up to `wait` while the slot is held or content is owed, then installs `handler` and
    // lets binary messages of up to `limit` bytes in. False when it could not: `handler` has then
    // been called with the reason (OPERATION_TIMED_OUT, or the error of a cancellation that came
    // while waiting).
    [[nodiscard]] bool install(const Handler& handler, std::chrono::milliseconds wait, std::uint64_t limit);
    // Called right after a successful install by the download that holds the slot: `stop` ends
    // its time limit, and the slot calls it once, when the download ends. False, and `stop` not
    // kept, when `handler` holds the slot no longer: it has ended already and needs no limit.
    // `stop` is called with the slot's mutex held: it must only hand the work on.
    [[nodiscard]] bool limitTime(const Handler& handler, std::function<void()> stop);
    // Empties the slot without calling `handler`, and no longer waits for content owed to it;
    // nothing while the slot holds another download.
    void remove(const Handler& handler);
    // `handler` gives up while the slot still holds it: its content is owed.
    void abandon(const Handler& handler);
    // `handler`'s time ran out while the slot still holds it: it hears so, and its content is owed.
    void timeOut(const Handler& handler, ErrorObject error);

    // A binary message arrived: the pending download's content; dropped when owed or unasked.
    void deliver(std::string&& message);
    // A binary message over the limit was skipped by the transport: the pending download fails.
    void refuse(ErrorObject error);
    // Ends the pending download with `error` and fails those waiting for the slot. After a closed
    // connection nothing is owed; otherwise the pending download's content is.
    void cancel(const ErrorObject& error, bool connectionClosed);

    // For tests: told, under the mutex, when a download starts waiting for the slot.
    void observeWaits(std::function<void()> observer);
    bool pending();
    bool owed();
    // The pending download has a time limit running.
    bool timed();

private:
    // With the mutex held: the pending handler leaves without its content.
    void owe();
    // With the mutex held: the slot is free and the transport back at its idle limit.
    void vacate();
    // With the mutex held: a binary message arrived, whole or skipped. The pending handler,
    // taken out of the slot; null when there was none (the message is then dropped, and an owed
    // one counts as come).
    Handler takeArrival();
    // With the mutex held: no content is owed any more.
    void forgetOwed();
    // With the mutex held: the pending download has ended; its time limit ends with it.
    void endTimeLimit();

    const BinaryLimit binaryLimit;
    const std::uint64_t idleLimit;
    const ReadingTime* const reading;
    std::mutex mutex;
    std::condition_variable freed;
    Handler pendingDownload;
    // Stops the time limit of the pending download; empty while it has none.
    std::function<void()> stopTimeLimit;
    // An abandoned download whose content may still arrive; null when none is owed.
    Handler owedDownload;
    // Counts cancellations, so a waiter learns of one that happened while it waited.
    std::uint64_t cancelEpoch = 0;
    std::optional<ErrorObject> lastCancellation;
    std::function<void()> waitObserver;
};
