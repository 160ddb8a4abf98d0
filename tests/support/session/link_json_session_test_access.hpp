#pragma once

#include <boost/asio/post.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>

#include "session/detail/session_parts.hpp"
#include "session/link_json_session.hpp"

// What tests and benchmarks look at inside a client session: the download time limit (no caller
// may change it), the armed timers and the size of the registries.
struct LinkJsonSessionTestAccess {
    static void setDownloadTimeout(LinkJsonSession& s, std::chrono::milliseconds limit) {
        s.parts->download.setTimeLimit(limit);
    }
    static std::size_t liveTimers(const LinkJsonSession& s) { return s.parts->watchdog.liveTimers(); }
    // Cancellation signals held, in use and spare.
    static std::size_t cancellationSignals(const LinkJsonSession& s) { return s.parts->watchdog.signalsHeld(); }
    static bool watchdogRunning(const LinkJsonSession& s) { return s.parts->watchdog.running(); }
    static std::size_t requestTimerEntries(const LinkJsonSession& s) { return s.parts->watchdog.requestTimerEntries(); }
    static std::size_t queuedEventBytes(const LinkJsonSession& s) {
        return s.parts->callbacks.queue().queuedEventBytes();
    }
    // The reader waits for room in the event queue now.
    static bool readerHeld(const LinkJsonSession& s) { return s.parts->readingTime.held(); }

    static std::size_t pendingRequests(LinkJsonSession& s) { return s.parts->requests.size(); }
    static std::size_t pendingJobs(LinkJsonSession& s) { return s.parts->jobs.size(); }
    static std::size_t pendingOperations(LinkJsonSession& s) { return s.parts->canceller.waitCount(); }
    // `observer` runs, with the download mutex held, whenever a download starts waiting for the slot.
    static void observeDownloadWaits(LinkJsonSession& s, std::function<void()> observer) {
        s.parts->download.downloadSlot().observeWaits(std::move(observer));
    }
    static bool downloadPending(LinkJsonSession& s) { return s.parts->download.downloadSlot().pending(); }
    // A binary message is still owed to a download that gave up on it.
    static bool downloadOwed(LinkJsonSession& s) { return s.parts->download.downloadSlot().owed(); }
    // A call of the session begun on this thread until the scope ends: a cancel within it meets
    // every request the session sends on this thread meanwhile, as it meets a call that had begun
    // but had not sent yet.
    static std::unique_ptr<SessionCancellations::Call> beginCall(LinkJsonSession& s) {
        return std::make_unique<SessionCancellations::Call>(s.parts->canceller.calls());
    }
    // `hook` is called on the calling thread whenever a call of the session reaches one of the
    // points between its registration and the hand-over of its text. Set before those calls.
    static void holdCalls(LinkJsonSession& s, SessionCallHold::Hook hook) { s.parts->hold.set(std::move(hook)); }
    // The pending download's time limit is running.
    static bool downloadTimed(LinkJsonSession& s) { return s.parts->download.downloadSlot().timed(); }

    // Runs every callback queued so far (on the callback thread) and waits for them: what the
    // session queued for the user has been delivered when this returns.
    static void settle(LinkJsonSession& s) { s.parts->callbacks.queue().drain(); }

    // Keeps the callback thread busy until the returned function is called: what the session
    // queues meanwhile runs only afterwards, so a test can tell the work a call does itself from
    // the callbacks it queues.
    static std::function<void()> holdCallbacks(LinkJsonSession& s) {
        auto gate = std::make_shared<std::promise<void>>();
        s.parts->callbacks.queue().post([opened = gate->get_future().share()] { opened.wait(); });
        return [gate] { gate->set_value(); };
    }

    static bool waitForNoLiveTimers(LinkJsonSession& s, std::chrono::milliseconds limit) {
        return waitForLiveTimersAtMost(s, 0, limit);
    }

    // Waits, on the watchdog thread itself, until at most `count` timer coroutines are left.
    // Re-posting lets the completions queued before each check run first; no sleeping involved.
    static bool waitForLiveTimersAtMost(LinkJsonSession& s, std::size_t count, std::chrono::milliseconds limit) {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        boost::asio::post(s.parts->watchdog.context(),
                          LiveTimerPoll{&s, count, done, std::chrono::steady_clock::now() + limit});
        return finished.wait_for(limit) == std::future_status::ready;
    }

private:
    struct LiveTimerPoll {
        LinkJsonSession* session;
        std::size_t count;
        std::shared_ptr<std::promise<void>> done;
        std::chrono::steady_clock::time_point deadline;

        void operator()() const {
            if (session->parts->watchdog.liveTimers() <= count) {
                done->set_value();
            } else if (std::chrono::steady_clock::now() < deadline) {
                boost::asio::post(session->parts->watchdog.context(), *this);
            }
        }
    };
};
