#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/json/string.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "json_common/logging/error_object.hpp"
#include "session/detail/session_cancellation_signals.hpp"
#include "session/detail/session_request_timers.hpp"
#include "threads/reading_time.hpp"

// Owns the watchdog thread of a client session and every timer on it: the requests' time limits,
// the download's, and the retries of a callback thread that the machine refused.
//
// The timers run on one io_context, which only the watchdog thread runs, while connected. The
// requests' limits share one timer, set for the earliest deadline; a download's limit runs as a
// coroutine of its own. A limit ends with what it limits (a request's reply, a download's end) or
// with stop. Both kinds count the time in which the session's reader could read (ReadingTime):
// what waits unread behind the client's own backlog of events is not late.
class SessionWatchdog {
public:
    // The time limit of one download, shared by its timer coroutine and the stop that the
    // download slot calls when the download ends. Touched only on the watchdog thread.
    struct DownloadTimeLimit {
        // The running timer, while the coroutine waits on it.
        boost::asio::steady_timer* timer = nullptr;
        bool stopped = false;

        // Ends the limit: a timer waiting is cancelled, one not started yet never waits.
        void stop() {
            stopped = true;
            if (timer != nullptr) timer->cancel();
        }
    };

    // `requestExpired` ends a request whose time limit ran out; `retryCallbackThread` tries again
    // what waits for a retry (a callback thread that the machine refused, the end of a job that
    // could not be delivered for want of memory), and tells whether anything still waits.
    // `reading` is the session reader's time, in which the limits count.
    SessionWatchdog(const ReadingTime& reading, std::function<void(const boost::json::string&)> requestExpired,
                    std::function<bool()> retryCallbackThread);

    // Not connected without it: an error value when its thread could not start.
    ErrorObject start();
    // Stops every timer and joins the thread; timers asked for meanwhile are not armed.
    void stop();
    bool running() const { return thread != nullptr; }

    // Arms the time limit of a request that has just been registered.
    void armRequestTimer(boost::json::string requestId, int timeoutMs);
    // The request ended another way: its limit is taken out at once, from any thread.
    void requestEnded(const boost::json::string& requestId);

    // A download's limit: `stopper` is what the download slot calls to end it, from any thread;
    // arm starts it, and `expired` runs on the watchdog thread if the time runs out first.
    std::function<void()> stopper(const std::shared_ptr<DownloadTimeLimit>& timeLimit);
    void armDownloadLimit(std::shared_ptr<DownloadTimeLimit> timeLimit, std::chrono::milliseconds limit,
                          std::function<void()> expired);

    // The callback thread could not start, or a job's end could not be delivered: tried again now
    // and then while anything waits for it.
    void callbackThreadStalled();

    // The timers of operations in flight: requests whose limit is armed, and download timer
    // coroutines posted and not yet finished.
    std::size_t liveTimers() const { return timersAlive.load() + requestTimers.size(); }
    std::size_t signalsHeld() const { return signals.size(); }
    std::size_t requestTimerEntries() const { return requestTimers.size(); }
    boost::asio::io_context& context() { return ioContext; }

private:
    // The watchdog thread's body: runs the timers until stopped, and outlives a failure of one.
    void run();
    // Starts a timer coroutine on the watchdog thread, bound to a cancellation signal of its own.
    void spawnTimer(boost::asio::awaitable<void> coroutine);
    boost::asio::awaitable<void> downloadTimeout(std::shared_ptr<DownloadTimeLimit> timeLimit,
                                                 std::chrono::milliseconds limit, std::function<void()> expired);
    void armCallbackRestart();
    // On the watchdog thread: sets the requests' timer for the earliest deadline left.
    void rescheduleRequestDeadline();
    // On the watchdog thread: the requests' timer ran out, or was set again.
    void requestDeadlineReached(const boost::system::error_code& ec);
    // `deadline` in reading time.
    void waitForRequestDeadline(SessionRequestTimers::Clock::time_point deadline);
    // On the watchdog thread: releases the signals of the timers ended since the last run.
    void releaseEndedTimers();

    const ReadingTime& reading;
    std::function<void(const boost::json::string&)> requestExpired;
    std::function<bool()> retryCallbackThread;

    // Runs only the timer coroutines, on the watchdog thread while connected.
    boost::asio::io_context ioContext{1};
    std::unique_ptr<std::thread> thread;
    std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> workGuard;
    SessionCancellationSignals signals;
    // Set on the watchdog thread when it is being stopped: timers asked for after that are not
    // armed, so stopping never waits for one to run out.
    bool stopping = false;
    std::atomic<std::size_t> timersAlive{0};
    // The deadlines of the requests in flight (in reading time), and the one timer that serves
    // them all, set for the earliest. The timer is touched on the watchdog thread only.
    SessionRequestTimers requestTimers;
    boost::asio::steady_timer requestDeadline{ioContext};
    // When the requests' timer should wake (steady), to tell a wake on time from one after a stop;
    // the reading time it waits for; and the end of the allowance that a late wake gave
    // (LateWake, in reading time), before which nothing is due. Touched on the watchdog thread
    // only.
    SessionRequestTimers::Clock::time_point requestWakeMoment;
    SessionRequestTimers::Clock::time_point requestTarget;
    SessionRequestTimers::Clock::time_point catchingUpUntil;
    // The allowances given in a row, without a wake on time between them.
    unsigned requestCatchUps = 0;
    // The signals of timers that have ended, released together in a later task. Touched on the
    // watchdog thread only.
    std::vector<SessionCancellationSignals::Signal> endedTimers;
    // Touched on the watchdog thread only.
    std::unique_ptr<boost::asio::steady_timer> callbackRestart;
    bool callbackRestartArmed = false;
};
