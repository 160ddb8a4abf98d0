#include "session/detail/session_watchdog.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <expected>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "session/detail/session_faults.hpp"
#include "threads/late_wake.hpp"
#include "threads/thread_failure.hpp"
#include "threads/thread_start.hpp"

namespace net = boost::asio;
namespace json = boost::json;

namespace {

// A timer stopped before its first wait ends with operation_aborted: that is no failure.
void reportTimerException(std::exception_ptr exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const boost::system::system_error& e) {
        if (e.code() != boost::asio::error::operation_aborted) SessionFaults::report("exception in a timer", exception);
    } catch (...) {
        SessionFaults::report("exception in a timer", exception);
    }
}

}  // namespace

SessionWatchdog::SessionWatchdog(const ReadingTime& reading, std::function<void(const json::string&)> requestExpired,
                                 std::function<bool()> retryCallbackThread)
    : reading(reading),
      requestExpired(std::move(requestExpired)),
      retryCallbackThread(std::move(retryCallbackThread)) {}

ErrorObject SessionWatchdog::start() {
    // Made before the thread starts: a running thread that had nowhere to go would end the process
    // with its std::thread.
    std::unique_ptr<std::thread> holder;
    try {
        holder = std::make_unique<std::thread>();
        workGuard =
            std::make_unique<net::executor_work_guard<net::io_context::executor_type>>(ioContext.get_executor());
    } catch (const std::bad_alloc&) {
        return ThreadFailure::outOfMemory();
    }
    if (ioContext.stopped()) ioContext.restart();
    stopping = false;
    std::expected<std::thread, ThreadStart::Refusal> started =
        ThreadStart::launch(ThreadStart::Kind::WATCHDOG, [this] { run(); });
    if (!started) {
        workGuard.reset();
        return started.error().error();
    }
    *holder = std::move(*started);
    thread = std::move(holder);
    return ErrorObject{};
}

void SessionWatchdog::run() {
    for (;;) {
        const std::exception_ptr failure = ThreadFailure::contain([this] { ioContext.run(); });
        if (!failure) return;
        // A timer that could not be set (no memory for its wait) is set again, so that no request
        // waits past its limit for want of it.
        ThreadFailure::report("exception on the time limit thread", failure);
        if (const std::exception_ptr again = ThreadFailure::contain([this] { rescheduleRequestDeadline(); }))
            ThreadFailure::report("exception on the time limit thread", again);
        // And the retry of what waits for the callback thread (an end that could not be delivered
        // among it), which may have been the wait that failed.
        if (const std::exception_ptr again = ThreadFailure::contain([this] { armCallbackRestart(); }))
            ThreadFailure::report("exception on the time limit thread", again);
    }
}

void SessionWatchdog::stop() {
    if (!thread) return;
    // Emitted on the watchdog thread, the only one that touches the signals' handlers.
    try {
        net::post(ioContext, [this] {
            stopping = true;
            signals.emitSignal(net::cancellation_type::all);
            requestTimers.refuse();
            requestDeadline.cancel();
            // Tasks still waiting for a callback thread are run by the disconnect's drain.
            if (callbackRestart) callbackRestart->cancel();
        });
    } catch (const std::bad_alloc&) {
        // Without memory for that task the timers' loop is stopped where it stands, so that the
        // join below does not wait for them; what still waits is run by the next start.
        ioContext.stop();
    }
    workGuard->reset();
    thread->join();
    thread.reset();
    workGuard.reset();
    requestTimers.clear();
}

void SessionWatchdog::callbackThreadStalled() {
    // On the watchdog thread, which runs while connected; otherwise the next post or a drain
    // (disconnect, destruction) starts or runs what waits.
    net::post(ioContext, [this] { armCallbackRestart(); });
}

void SessionWatchdog::armCallbackRestart() {
    if (callbackRestartArmed || stopping) return;
    if (!callbackRestart) callbackRestart = std::make_unique<net::steady_timer>(ioContext);
    callbackRestart->expires_after(std::chrono::milliseconds(100));
    callbackRestart->async_wait([this](const boost::system::error_code& ec) {
        callbackRestartArmed = false;
        if (ec) return;
        // A retry that fails itself is tried again, as one that finds its cause still there.
        bool again = true;
        if (const std::exception_ptr failure = ThreadFailure::contain([&] { again = retryCallbackThread(); }))
            SessionFaults::report("exception in a timer", failure);
        if (again) armCallbackRestart();
    });
    // Only once the wait is set: one that could not be set is asked for again by the next stall.
    callbackRestartArmed = true;
}

void SessionWatchdog::armRequestTimer(json::string requestId, int timeoutMs) {
    const SessionRequestTimers::Clock::time_point deadline =
        reading.now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    // Only a deadline earlier than any the timer waits for costs a task on the watchdog thread,
    // and a run of them only one.
    if (requestTimers.arm(requestId, deadline)) net::post(ioContext, [this] { rescheduleRequestDeadline(); });
}

void SessionWatchdog::requestEnded(const json::string& requestId) {
    // The timer keeps waiting for a deadline whose request ended, and finds nothing due then;
    // only once nothing is left in flight is it stopped, so it never waits on for nothing.
    if (requestTimers.ended(requestId)) net::post(ioContext, [this] { rescheduleRequestDeadline(); });
}

void SessionWatchdog::rescheduleRequestDeadline() {
    if (stopping) return;
    if (std::optional<SessionRequestTimers::Clock::time_point> earliest = requestTimers.reschedule()) {
        waitForRequestDeadline(*earliest);
    } else {
        requestDeadline.cancel();
    }
}

void SessionWatchdog::waitForRequestDeadline(SessionRequestTimers::Clock::time_point deadline) {
    // While the process catches up after a stop, nothing is due before the allowance ends.
    requestTarget = std::max(deadline, catchingUpUntil);
    // Every deadline is set no earlier than when its request was armed, so a wake far past its
    // moment shows a stop, also one that held this thread before it could set the timer.
    requestWakeMoment = reading.lookAgain(requestTarget, SessionRequestTimers::Clock::now());
    // Setting it again cancels the wait before, whose handler then does nothing.
    requestDeadline.expires_at(requestWakeMoment);
    requestDeadline.async_wait([this](const boost::system::error_code& ec) { requestDeadlineReached(ec); });
}

void SessionWatchdog::requestDeadlineReached(const boost::system::error_code& ec) {
    // Set again, or stopped: the wait that replaced it, if any, serves the deadlines.
    if (ec || stopping) return;
    const SessionRequestTimers::Clock::time_point now = SessionRequestTimers::Clock::now();
    const SessionRequestTimers::Clock::time_point counted = reading.now();
    // Woken far past its moment, the process was stopped: a reply that arrived meanwhile may still
    // wait in the socket for the worker thread, which runs again only now as well. No request is
    // timed out before the worker has had a short allowance to read it.
    SessionRequestTimers::Clock::time_point target = requestTarget;
    if (LateWake::catchUp(requestWakeMoment, now, counted, target, requestCatchUps)) {
        catchingUpUntil = target;
        waitForRequestDeadline(target);
        return;
    }
    // The reader was held by the client's own backlog meanwhile: the time has not come yet.
    if (counted < target) {
        waitForRequestDeadline(target);
        return;
    }
    requestCatchUps = 0;
    std::optional<SessionRequestTimers::Clock::time_point> next;
    const std::vector<json::string> due = requestTimers.takeDue(counted, next);
    // Set before the expiries run, so that a request armed by one of them is served in time.
    if (next) waitForRequestDeadline(*next);
    for (const json::string& requestId : due) {
        try {
            requestExpired(requestId);
        } catch (...) {
            SessionFaults::report("exception in a timer", std::current_exception());
        }
    }
}

std::function<void()> SessionWatchdog::stopper(const std::shared_ptr<DownloadTimeLimit>& timeLimit) {
    // The stop runs on the watchdog thread, the only one that touches the timer.
    return [this, timeLimit] { net::post(ioContext, [timeLimit] { timeLimit->stop(); }); };
}

void SessionWatchdog::armDownloadLimit(std::shared_ptr<DownloadTimeLimit> timeLimit, std::chrono::milliseconds limit,
                                       std::function<void()> expired) {
    timersAlive.fetch_add(1, std::memory_order_relaxed);
    net::post(ioContext, [this, timeLimit = std::move(timeLimit), limit, expired = std::move(expired)]() mutable {
        spawnTimer(downloadTimeout(std::move(timeLimit), limit, std::move(expired)));
    });
}

void SessionWatchdog::spawnTimer(net::awaitable<void> coroutine) {
    if (stopping) {
        timersAlive.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    const SessionCancellationSignals::Signal signal = signals.acquire();
    net::co_spawn(ioContext, std::move(coroutine),
                  net::bind_cancellation_slot(signal->slot(), [this, signal](std::exception_ptr e) {
                      if (e) reportTimerException(e);
                      // The spawn leaves its cancellation handler attached to the signal. It is
                      // detached in a later task, once the coroutine has fully unwound; until
                      // then the signal is not handed out again. One task releases every timer
                      // that ends before it runs.
                      endedTimers.push_back(signal);
                      if (endedTimers.size() == 1) net::post(ioContext, [this] { releaseEndedTimers(); });
                  }));
}

void SessionWatchdog::releaseEndedTimers() {
    std::vector<SessionCancellationSignals::Signal> ended;
    ended.swap(endedTimers);
    signals.release(ended);
    timersAlive.fetch_sub(ended.size(), std::memory_order_relaxed);
}

net::awaitable<void> SessionWatchdog::downloadTimeout(std::shared_ptr<DownloadTimeLimit> timeLimit,
                                                      std::chrono::milliseconds limit, std::function<void()> expired) {
    // Stopped before it got here: the download ended at once.
    if (timeLimit->stopped) co_return;
    // Content waiting unread behind the client's own backlog is not late: the limit counts the
    // time in which the reader could read.
    LateWake::Clock::time_point deadline = reading.now() + limit;
    net::steady_timer timer(co_await net::this_coro::executor);
    unsigned catchUps = 0;
    // Known to the stop only while it waits, also when the coroutine is destroyed mid-wait.
    struct Attached {
        DownloadTimeLimit& timeLimit;
        ~Attached() { timeLimit.timer = nullptr; }
    } attached{*timeLimit};
    timeLimit->timer = &timer;
    for (;;) {
        const LateWake::Clock::time_point moment = reading.lookAgain(deadline, LateWake::Clock::now());
        timer.expires_at(moment);
        auto [ec] = co_await timer.async_wait(net::as_tuple(net::use_awaitable));
        // Stopped by the download's end or by stop: nothing left to do.
        if (ec || timeLimit->stopped) co_return;
        // Woken far past its moment, the process was stopped: content that arrived meanwhile gets
        // a short allowance to be read before the download is given up.
        const LateWake::Clock::time_point counted = reading.now();
        if (LateWake::catchUp(moment, LateWake::Clock::now(), counted, deadline, catchUps)) continue;
        if (counted >= deadline) break;
    }
    expired();
}
