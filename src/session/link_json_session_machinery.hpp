#pragma once

// The parts of a client session that only its own sources (and tests looking inside) need: the
// timer machinery and its watchdog thread, the request-id generator, the connect thread and the
// callback queue.

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/json/string.hpp>
#include <boost/uuid/random_generator.hpp>
#include <chrono>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "session/link_json_session.hpp"
#include "session/session_callback_queue.hpp"
#include "session/session_request_timers.hpp"

// Cancellation signals of the timer coroutines, one per timer in flight. A signal and its handler
// are not safe to share between threads, so everything here but size() is only ever called on the
// watchdog thread; the mutex guards the lists for size().
//
// Handing out a signal and taking it back cost the same however many timers came before: a
// released signal goes onto a short list of spares, the rest are freed, so what is kept follows
// the timers in flight now, not the most there ever were.
class LinkJsonSession::CancellationSignals {
public:
    using Signal = std::list<boost::asio::cancellation_signal>::iterator;
    // Spares kept for the next timers; a signal released beyond them is freed.
    static constexpr std::size_t SPARES = 16;

    // A signal no timer uses: a spare when there is one, a new one otherwise.
    Signal acquire();
    // The timer of `signal` has fully ended: what it left attached is detached, and the signal
    // becomes a spare or is freed.
    void release(Signal signal);
    // Emits `type` on every signal in use that has a handler attached.
    void emitSignal(boost::asio::cancellation_type type);
    // Signals held, in use and spare.
    std::size_t size() const;

private:
    std::list<boost::asio::cancellation_signal> inUse;
    std::list<boost::asio::cancellation_signal> spares;
    mutable std::mutex mutex;
};

struct LinkJsonSession::Machinery {
    // The whole state of the engine drawn from std::random_device: request ids must differ
    // between sessions and processes, or two clients of one workstation answer each other's
    // requests. The generator drawing from it is not safe for concurrent use either.
    std::mutex requestIdMutex;
    std::mt19937 requestIdEngine{seededEngine()};
    boost::uuids::basic_random_generator<std::mt19937> requestIdGenerator{requestIdEngine};

    // Runs only the timer coroutines, on the watchdog thread while connected.
    boost::asio::io_context ioContext{1};
    std::unique_ptr<std::thread> watchdogThread;
    std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> workGuard;
    CancellationSignals cancellationSignals;
    // Set on the watchdog thread when it is being stopped: timers asked for after that are not
    // armed, so stopping never waits for one to run out.
    bool stopping = false;
    // Timer coroutines posted and not yet finished. A timer ends with what it limits (a request's
    // reply, a download's end) or with stopWatchdog, so these are the timers of operations in
    // flight.
    std::atomic<std::size_t> liveTimers{0};
    // The armed request timers by request id, so a request's end can stop its own timer.
    SessionRequestTimers requestTimers;

    // The thread of the current connect attempt, joined by the next attempt, disconnect or the
    // destructor; `connecting` while its attempt has not ended.
    std::thread connectThread;
    std::atomic<bool> connecting{false};
    // Set by a disconnect that ended the attempt under way, so that it reports that end.
    std::atomic<bool> connectAbandoned{false};
    // Serialises connecting and disconnecting, which may now come from a callback and from
    // another thread at once. Never held while waiting for the callback thread.
    std::mutex lifecycleMutex;

    SessionCallbackQueue callbacks;
    // Tries again, now and then, to start a callback thread that the machine refused, while tasks
    // wait for it. Touched on the watchdog thread only.
    std::unique_ptr<boost::asio::steady_timer> callbackRestart;
    bool callbackRestartArmed = false;
    void armCallbackRestart();

    static std::mt19937 seededEngine();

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

    // Starts a timer coroutine on the watchdog thread, bound to a cancellation signal of its own.
    void spawnTimer(boost::asio::awaitable<void> coroutine);
    static boost::asio::awaitable<void> requestTimeoutCoroutine(LinkJsonSession& session, boost::json::string requestId,
                                                                int timeoutMs);
    static boost::asio::awaitable<void> downloadTimeoutCoroutine(LinkJsonSession& session,
                                                                 PendingDownloadHandler handler,
                                                                 std::shared_ptr<DownloadTimeLimit> timeLimit,
                                                                 std::chrono::milliseconds limit);
};
