#include "session/detail/session_download_slot.hpp"

#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>

#include "json_common/logging/diagnostic_line.hpp"
#include "json_common/logging/error_factory_json.hpp"
#include "threads/wait_interruption.hpp"

namespace {

// A handler is the library's own, but what it does must not end the thread that reads the socket
// or runs the timers: a failure is told on standard error.
void callContained(std::string_view what, const SessionDownloadSlot::Handler& handler, std::string&& content,
                   std::optional<ErrorObject> error) {
    try {
        (*handler)(std::move(content), std::move(error));
    } catch (const std::exception& e) {
        DiagnosticLine::standardError() << what << ": " << e.what() << std::endl;
    } catch (...) {
        DiagnosticLine::standardError() << what << ": unknown exception" << std::endl;
    }
}

}  // namespace

SessionDownloadSlot::SessionDownloadSlot(BinaryLimit binaryLimit, std::uint64_t idleLimit, const ReadingTime* reading)
    : binaryLimit(std::move(binaryLimit)), idleLimit(idleLimit), reading(reading) {}

bool SessionDownloadSlot::install(const Handler& handler, std::chrono::milliseconds wait, std::uint64_t limit) {
    std::unique_lock lock(mutex);
    const std::uint64_t epoch = cancelEpoch;
    // Taken by a download, or by the content still owed to an abandoned one: that content must
    // not become this download's.
    const auto taken = [&] { return pendingDownload != nullptr || owedDownload != nullptr; };
    if (taken() && waitObserver) waitObserver();
    // A caller that gives up (WaitInterruption) leaves the slot as it is.
    const WaitInterruption::Outcome outcome = WaitInterruption::wait(
        freed, lock, [&] { return !taken() || cancelEpoch != epoch; },
        (reading != nullptr ? reading->now() : ReadingTime::Clock::now()) +
            std::max(wait, std::chrono::milliseconds::zero()),
        reading);
    const bool isFree = outcome == WaitInterruption::Outcome::READY;
    // Content that did not come within a whole download time limit is taken to be lost. This
    // download still gives up, since the content could yet come and be taken for its own; the
    // next one no longer waits for it.
    if (outcome == WaitInterruption::Outcome::TIMED_OUT && pendingDownload == nullptr) owedDownload.reset();
    std::optional<ErrorObject> refusal;
    if (cancelEpoch != epoch) {
        refusal = lastCancellation;
    } else if (outcome == WaitInterruption::Outcome::INTERRUPTED) {
        refusal = ErrorFactory::makeError<ErrorCodeEnum::STOPPED_MANUALLY>();
    } else if (!isFree) {
        refusal = ErrorFactory::makeError<ErrorCodeEnum::OPERATION_TIMED_OUT>();
    }
    if (refusal) {
        // Called under the mutex like every other end of a download.
        (*handler)(std::string(), std::move(refusal));
        return false;
    }
    pendingDownload = handler;
    // Set under the mutex, so a download that ends meanwhile cannot reset it afterwards.
    binaryLimit(limit);
    return true;
}

bool SessionDownloadSlot::limitTime(const Handler& handler, std::function<void()> stop) {
    std::lock_guard lock(mutex);
    if (pendingDownload != handler) return false;
    stopTimeLimit = std::move(stop);
    return true;
}

void SessionDownloadSlot::remove(const Handler& handler) {
    std::lock_guard lock(mutex);
    if (owedDownload == handler) forgetOwed();
    if (pendingDownload == handler) vacate();
}

void SessionDownloadSlot::abandon(const Handler& handler) {
    std::lock_guard lock(mutex);
    if (pendingDownload == handler) owe();
}

void SessionDownloadSlot::timeOut(const Handler& handler, ErrorObject error) {
    std::lock_guard lock(mutex);
    // Another download may hold the slot by now, or none: then this limit is not ours to enforce.
    if (pendingDownload != handler) return;
    owe();
    callContained("exception while timing out a download", handler, std::string(), std::move(error));
}

void SessionDownloadSlot::deliver(std::string&& message) {
    std::lock_guard lock(mutex);
    if (const Handler handler = takeArrival()) {
        callContained("exception while completing a download, content dropped", handler, std::move(message),
                      std::nullopt);
    }
}

void SessionDownloadSlot::refuse(ErrorObject error) {
    std::lock_guard lock(mutex);
    if (const Handler handler = takeArrival()) {
        callContained("exception while refusing a download", handler, std::string(), std::move(error));
    }
}

SessionDownloadSlot::Handler SessionDownloadSlot::takeArrival() {
    if (pendingDownload == nullptr) {
        // The content of an abandoned download (whole, or skipped for its size): it belongs to
        // nobody who still waits.
        forgetOwed();
        return nullptr;
    }
    // Taken out first: whatever the handler does, it is called once and the slot is free after.
    Handler handler = std::move(pendingDownload);
    vacate();
    return handler;
}

void SessionDownloadSlot::forgetOwed() {
    if (owedDownload == nullptr) return;
    owedDownload.reset();
    freed.notify_all();
}

void SessionDownloadSlot::cancel(const ErrorObject& error, bool connectionClosed) {
    std::lock_guard lock(mutex);
    ++cancelEpoch;
    lastCancellation = error;
    freed.notify_all();
    // A closed connection owes nothing any more; a cancelled download's content may still come
    // over the open one.
    if (connectionClosed) forgetOwed();
    if (pendingDownload == nullptr) return;
    const Handler handler = pendingDownload;
    if (connectionClosed) {
        pendingDownload.reset();
        endTimeLimit();
    } else {
        owe();
    }
    callContained("exception while cancelling a pending operation", handler, std::string(), error);
}

void SessionDownloadSlot::observeWaits(std::function<void()> observer) {
    std::lock_guard lock(mutex);
    waitObserver = std::move(observer);
}

bool SessionDownloadSlot::pending() {
    std::lock_guard lock(mutex);
    return pendingDownload != nullptr;
}

bool SessionDownloadSlot::owed() {
    std::lock_guard lock(mutex);
    return owedDownload != nullptr;
}

bool SessionDownloadSlot::timed() {
    std::lock_guard lock(mutex);
    return stopTimeLimit != nullptr;
}

void SessionDownloadSlot::owe() {
    owedDownload = std::move(pendingDownload);
    pendingDownload.reset();
    endTimeLimit();
    binaryLimit(idleLimit);
    freed.notify_all();
}

void SessionDownloadSlot::vacate() {
    pendingDownload.reset();
    endTimeLimit();
    binaryLimit(idleLimit);
    freed.notify_all();
}

void SessionDownloadSlot::endTimeLimit() {
    if (stopTimeLimit == nullptr) return;
    // Moved out first: the slot holds nothing of an ended download, whatever the stop does.
    const std::function<void()> stop = std::move(stopTimeLimit);
    stopTimeLimit = nullptr;
    try {
        stop();
    } catch (const std::exception& e) {
        // The limit then runs out on its own and finds its download gone: late, but harmless.
        DiagnosticLine::standardError() << "exception while stopping a download's time limit: " << e.what()
                                        << std::endl;
    }
}
