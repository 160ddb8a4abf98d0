#include "link_json_session_executor.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <iostream>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

struct SessionCallbackExecutor::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<std::function<void()>> queue;
    std::thread thread;
    // The thread's loop is active (it may be waiting for work).
    bool running = false;
    // Drains waiting for the loop to end; while any waits, the loop ends once its queue is empty.
    int draining = 0;
};

namespace {

thread_local const void* executorOfThisThread = nullptr;

void runContained(std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& e) {
        std::cerr << "exception in a callback: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "exception in a callback: unknown exception" << std::endl;
    }
}

}  // namespace

SessionCallbackExecutor::SessionCallbackExecutor() : state(std::make_shared<State>()) {}

SessionCallbackExecutor::~SessionCallbackExecutor() {
    if (runsOnThisThread()) {
        // The loop holds its own share of the state and ends when its queue is empty.
        drain();
        std::lock_guard lock(state->mutex);
        ++state->draining;
        state->wake.notify_all();
        if (state->thread.joinable()) state->thread.detach();
        return;
    }
    drain();
}

bool SessionCallbackExecutor::runsOnThisThread() const {
    return executorOfThisThread == state.get();
}

void SessionCallbackExecutor::post(std::function<void()> task) {
    std::thread finished;
    {
        std::lock_guard lock(state->mutex);
        state->queue.push_back(std::move(task));
        if (state->running) {
            state->wake.notify_one();
            return;
        }
        // The last loop has ended; its thread only returns, so it is joined below at once.
        finished = std::move(state->thread);
        state->running = true;
        state->thread = std::thread([s = state] {
            executorOfThisThread = s.get();
            std::unique_lock loopLock(s->mutex);
            for (;;) {
                s->wake.wait(loopLock, [&] { return !s->queue.empty() || s->draining > 0; });
                if (s->queue.empty()) break;
                std::function<void()> next = std::move(s->queue.front());
                s->queue.pop_front();
                loopLock.unlock();
                runContained(next);
                // Released outside the lock: it may hold the last share of a session, whose
                // destruction comes back here.
                next = nullptr;
                loopLock.lock();
            }
            s->running = false;
            s->ended.notify_all();
        });
    }
    if (finished.joinable()) finished.join();
}

void SessionCallbackExecutor::drain() {
    if (runsOnThisThread()) {
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard lock(state->mutex);
                if (state->queue.empty()) return;
                next = std::move(state->queue.front());
                state->queue.pop_front();
            }
            runContained(next);
        }
    }
    std::thread finished;
    {
        std::unique_lock lock(state->mutex);
        ++state->draining;
        state->wake.notify_all();
        state->ended.wait(lock, [&] { return !state->running; });
        --state->draining;
        finished = std::move(state->thread);
    }
    if (finished.joinable()) finished.join();
}
