#include "session/detail/session_callback_queue.hpp"

#include "json_common/logging/diagnostic_line.hpp"
#include "threads/thread_failure.hpp"
#include "threads/thread_start.hpp"
#include "threads/user_code.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <expected>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct Task {
    std::function<void()> run;
    // The memory an event holds, as its poster charged it; 0 for a completion.
    std::size_t bytes = 0;
    // Its place in the order of posting, counted round (see postedAfter): what a drain waits for is
    // told by it.
    std::uint32_t number = 0;
    bool event = false;
};
static_assert(sizeof(Task) <= SessionCallbackQueue::TASK_ENTRY_BYTES, "an event is charged its entry in the queue");

thread_local const void* queueOfThisThread = nullptr;

// Whether the task numbered `a` was posted after the one numbered `b`. The numbers count round,
// which is sound while fewer than 2^31 tasks lie between the two: far more than a queue can hold.
bool postedAfter(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(a - b) > 0;
}

// How often a reader held back by a full queue tries again to start a thread that was refused.
constexpr std::chrono::milliseconds RESTART_INTERVAL{100};

void runContained(std::function<void()>& task) {
    callUserCode(task);
}

}  // namespace

struct SessionCallbackQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    // Tells a reader waiting in waitForRoom that events were taken out or dropped.
    std::condition_variable room;
    std::deque<Task> queue;
    std::thread thread;
    std::size_t eventBytes = 0;
    std::size_t eventByteLimit = DEFAULT_EVENT_BYTE_LIMIT;
    bool discarding = false;
    // Events that left the queue over its limit, each holding its reader back.
    std::uint64_t holdBacks = 0;
    // Told when a post could not start the thread.
    std::function<void()> stallHandler;
    // The thread's loop is active (it may be waiting for work).
    bool running = false;
    // Drains waiting; while any waits, the loop ends once its queue is empty.
    int draining = 0;
    // The number of the last task posted, and of the task running now while `busy`.
    std::uint32_t posted = 0;
    std::uint32_t current = 0;
    bool busy = false;

    // Every task posted up to `last` has run (or was dropped), and none of them runs now.
    bool ranUpTo(std::uint32_t last) const {
        return (queue.empty() || postedAfter(queue.front().number, last)) && (!busy || postedAfter(current, last));
    }

    // Takes the front task out, under the mutex.
    Task takeFront() {
        Task next = std::move(queue.front());
        queue.pop_front();
        if (next.event) {
            eventBytes -= next.bytes;
            room.notify_all();
        }
        return next;
    }

    // The loop of the callback thread, or of a drain that runs the queue itself: runs the tasks
    // posted up to `last` and, on the thread, everything after them, until it finds the queue
    // empty while a drain waits. Should the thread be ended from outside while it runs a task (a
    // forced unwind), the loop still says it has ended, so that no drain waits for it.
    void loop(std::optional<std::uint32_t> last = std::nullopt) {
        struct Unwound {
            State& state;
            bool returned = false;
            ~Unwound() {
                if (returned) return;
                std::lock_guard lock(state.mutex);
                state.busy = false;
                state.running = false;
                state.ended.notify_all();
            }
        } unwound{*this};
        std::unique_lock loopLock(mutex);
        for (;;) {
            wake.wait(loopLock, [&] { return !queue.empty() || draining > 0; });
            if (queue.empty() || (last && postedAfter(queue.front().number, *last))) break;
            Task next = takeFront();
            current = next.number;
            busy = true;
            loopLock.unlock();
            runContained(next.run);
            // Released outside the lock: it may hold the last share of a session, whose
            // destruction comes back here.
            next.run = nullptr;
            loopLock.lock();
            busy = false;
            // A drain waits for the tasks posted before it, not for the queue to run empty.
            if (draining > 0) ended.notify_all();
        }
        // Under the same lock that found nothing more to run, so no task is left behind unseen.
        running = false;
        ended.notify_all();
        unwound.returned = true;
    }
};

SessionCallbackQueue::SessionCallbackQueue() : state(std::make_shared<State>()) {}

SessionCallbackQueue::~SessionCallbackQueue() {
    drain();
    std::thread finished;
    {
        std::unique_lock lock(state->mutex);
        // For good: from now on the loop ends as soon as it finds its queue empty. Its owner sees
        // to it that what still runs starts nothing new (a session being destroyed refuses every
        // operation), so the last tasks, queued by those the drain ran, come to an end.
        ++state->draining;
        state->wake.notify_all();
        if (runsOnThisThread()) {
            // The loop holds its own share of the state and ends when its queue is empty.
            if (state->thread.joinable()) state->thread.detach();
            return;
        }
        if (state->running) {
            state->ended.wait(lock, [&] { return !state->running; });
        } else if (!state->queue.empty()) {
            // Left behind by a refused thread start: run here, as the callback thread.
            state->running = true;
            lock.unlock();
            const void* outer = std::exchange(queueOfThisThread, state.get());
            state->loop();
            queueOfThisThread = outer;
            lock.lock();
        }
        finished = std::move(state->thread);
    }
    if (finished.joinable()) finished.join();
}

bool SessionCallbackQueue::runsOnThisThread() const {
    return queueOfThisThread == state.get();
}

bool SessionCallbackQueue::runsOnAnyCallbackThread() {
    return queueOfThisThread != nullptr;
}

void SessionCallbackQueue::post(std::function<void()> task) {
    (void)enqueue(std::move(task), 0, false);
}

bool SessionCallbackQueue::postEvent(std::function<void()> task, std::size_t bytes) {
    return enqueue(std::move(task), bytes, true);
}

bool SessionCallbackQueue::enqueue(std::function<void()> task, std::size_t bytes, bool event) {
    std::thread finished;
    std::function<void()> stalled;
    bool full = false;
    {
        std::lock_guard lock(state->mutex);
        if (event) {
            if (state->discarding) return false;
            state->eventBytes += bytes;
        }
        full = state->eventBytes > state->eventByteLimit;
        if (event && full) ++state->holdBacks;
        state->queue.push_back(Task{std::move(task), bytes, ++state->posted, event});
        if (state->running) {
            state->wake.notify_one();
            return full;
        }
        // The last loop has ended; its thread only returns, so it is joined below at once.
        finished = std::move(state->thread);
        // From here on nothing fails: the task is queued, and a poster told otherwise would end
        // it a second time.
        if (!startLoop()) {
            if (const std::exception_ptr failure = ThreadFailure::contain([&] { stalled = state->stallHandler; }))
                ThreadFailure::report("could not tell of a callback thread that did not start", failure);
        }
    }
    if (finished.joinable()) finished.join();
    if (stalled) {
        if (const std::exception_ptr failure = ThreadFailure::contain(stalled))
            ThreadFailure::report("could not tell of a callback thread that did not start", failure);
    }
    return full;
}

void SessionCallbackQueue::onStall(std::function<void()> stalled) {
    std::lock_guard lock(state->mutex);
    state->stallHandler = std::move(stalled);
}

bool SessionCallbackQueue::startLoop() {
    // A refused start leaves the task queued and the loop marked as not running: the next post or
    // a drain starts it again, and a drain that cannot start it runs the queue itself.
    std::expected<std::thread, ThreadStart::Refusal> started =
        ThreadStart::launch(ThreadStart::Kind::CALLBACKS, [s = state] {
            queueOfThisThread = s.get();
            s->loop();
        });
    if (!started) {
        // Without memory for the text the line is lost; the task waits all the same.
        (void)ThreadFailure::contain([&] {
            DiagnosticLine::standardError()
                << started.error().text() << "; the callbacks wait for the next try" << std::endl;
        });
        return false;
    }
    state->thread = std::move(*started);
    state->running = true;
    return true;
}

void SessionCallbackQueue::waitForRoom() {
    if (runsOnAnyCallbackThread()) return;
    std::thread finished;
    std::unique_lock lock(state->mutex);
    const auto roomOrDiscarding = [&] { return state->eventBytes <= state->eventByteLimit || state->discarding; };
    while (!roomOrDiscarding()) {
        if (!state->running) {
            // Nobody works the queue down while its thread could not start: try again now and
            // then, until it starts or the queue discards its events.
            if (finished.joinable()) {
                lock.unlock();
                finished.join();
                lock.lock();
                continue;
            }
            finished = std::move(state->thread);
            if (!startLoop()) state->room.wait_for(lock, RESTART_INTERVAL, roomOrDiscarding);
            continue;
        }
        state->room.wait(lock, roomOrDiscarding);
    }
    lock.unlock();
    if (finished.joinable()) finished.join();
}

void SessionCallbackQueue::setEventByteLimit(std::size_t bytes) {
    std::lock_guard lock(state->mutex);
    state->eventByteLimit = bytes;
    state->room.notify_all();
}

std::size_t SessionCallbackQueue::eventByteLimit() const {
    std::lock_guard lock(state->mutex);
    return state->eventByteLimit;
}

std::size_t SessionCallbackQueue::queuedEventBytes() const {
    std::lock_guard lock(state->mutex);
    return state->eventBytes;
}

std::uint64_t SessionCallbackQueue::readerHoldBacks() const {
    std::lock_guard lock(state->mutex);
    return state->holdBacks;
}

bool SessionCallbackQueue::holdsReaderBack() const {
    std::lock_guard lock(state->mutex);
    return state->eventBytes > state->eventByteLimit;
}

bool SessionCallbackQueue::discardsEvents() const {
    std::lock_guard lock(state->mutex);
    return state->discarding;
}

void SessionCallbackQueue::discardEvents() {
    std::vector<Task> dropped;
    {
        std::lock_guard lock(state->mutex);
        state->discarding = true;
        std::deque<Task> kept;
        for (Task& task : state->queue) {
            if (task.event) {
                dropped.push_back(std::move(task));
            } else {
                kept.push_back(std::move(task));
            }
        }
        state->queue.swap(kept);
        state->eventBytes = 0;
        state->room.notify_all();
    }
    // Released outside the lock, like every task the loop has run.
}

void SessionCallbackQueue::acceptEvents() {
    std::lock_guard lock(state->mutex);
    state->discarding = false;
}

void SessionCallbackQueue::drain() {
    std::uint32_t last = 0;
    {
        std::lock_guard lock(state->mutex);
        last = state->posted;
    }
    if (runsOnThisThread()) {
        runQueuedHere(last);
        return;
    }
    std::thread finished;
    {
        std::unique_lock lock(state->mutex);
        ++state->draining;
        if (!state->running && !state->ranUpTo(last)) {
            // Left behind by a refused thread start: one more try, and if the thread still cannot
            // start, this thread runs the loop itself, as the callback thread, up to what was
            // posted before this drain; what those tasks post waits for the next start.
            std::thread stale = std::move(state->thread);
            const bool started = startLoop();
            if (!started) state->running = true;
            lock.unlock();
            if (stale.joinable()) stale.join();
            if (!started) {
                const void* outer = std::exchange(queueOfThisThread, state.get());
                state->loop(last);
                queueOfThisThread = outer;
            }
            lock.lock();
        }
        state->wake.notify_all();
        // Bounded by what was posted before: a completion that starts the next operation (a
        // poller, a job that restarts itself) queues tasks behind the bound, which run afterwards
        // without holding this drain. The loop that found its queue empty ends, and is joined.
        state->ended.wait(
            lock, [&] { return !state->running || (state->ranUpTo(last) && (!state->queue.empty() || state->busy)); });
        --state->draining;
        // Still under the lock that saw the loop end: the thread taken here is one that has ended.
        if (!state->running) finished = std::move(state->thread);
    }
    if (finished.joinable()) finished.join();
}

bool SessionCallbackQueue::stalled() const {
    std::lock_guard lock(state->mutex);
    return !state->running && !state->queue.empty();
}

void SessionCallbackQueue::retryStart() {
    std::thread finished;
    {
        std::lock_guard lock(state->mutex);
        if (state->running || state->queue.empty()) return;
        finished = std::move(state->thread);
        startLoop();
    }
    if (finished.joinable()) finished.join();
}

void SessionCallbackQueue::runQueuedHere(std::uint32_t last) {
    for (;;) {
        Task next;
        {
            std::lock_guard lock(state->mutex);
            if (state->queue.empty() || postedAfter(state->queue.front().number, last)) return;
            next = state->takeFront();
        }
        runContained(next.run);
        next.run = nullptr;
    }
}
