#pragma once
// A wait without the interpreter lock that the script can still interrupt: Ctrl-C (or any signal
// whose Python handler raises) ends a blocking client call within a fraction of a second, instead
// of when the call ends by itself.
//
// For the time of the wait, the library's blocking waits on this thread wake every
// WaitInterruption::SLICE and call `check`, which takes the interpreter lock for a moment and runs
// the signal handlers. When one raises, the wait gives its operation up as a time limit would (its
// late reply, rows or content are dropped) and, back with the lock, the call raises what the
// handler raised instead of returning its own result.

#include <pybind11/pybind11.h>

#include <type_traits>

#include "runtime/interpreter_gate.hpp"
#include "threads/wait_interruption.hpp"

namespace vorlan_python {

class SignalWatch {
public:
    SignalWatch() = default;
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // Called without the interpreter lock: true once a signal handler has raised.
    bool check();
    // With the interpreter lock held: raises what a handler raised, if one did.
    void raisePending();

private:
    PyObject* pending = nullptr;
};

// Installs a watch's check on this thread for the scope: made after the lock was given up.
class WatchedWait {
public:
    explicit WatchedWait(SignalWatch& watch) : scope([&watch] { return watch.check(); }) {}

private:
    WaitInterruption::Scope scope;
};

// Runs `call` without the interpreter lock, watched: what a signal handler raises meanwhile leaves
// here instead of the call's result (or of what the call threw, such as the raising client's
// exception for the operation it gave up).
template <class Call>
auto callWatched(Call&& call) {
    SignalWatch watch;
    auto waited = [&] {
        InterpreterRelease unlocked;
        const WatchedWait watched(watch);
        return call();
    };
    try {
        if constexpr (std::is_void_v<decltype(waited())>) {
            waited();
            watch.raisePending();
        } else {
            auto result = waited();
            watch.raisePending();
            return result;
        }
    } catch (const pybind11::error_already_set&) {
        throw;
    } catch (...) {
        watch.raisePending();
        throw;
    }
}

}  // namespace vorlan_python
