#include "runtime/interpreter_gate.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/interpreter_api.hpp"

namespace vorlan_python {

namespace {

struct Gate {
    std::mutex mutex;
    std::condition_variable left;
    // Nobody signals it: parked threads wait on it until the process is gone.
    std::condition_variable never;
    bool closed = false;
    std::thread::id exiting;
    // Library threads between taking the lock and giving it back, and Python threads on their way
    // back to it: the exit waits until there are none.
    int inside = 0;
};

// Made while the module is loaded, before any thread of it can run and before the fork handlers
// that hold its lock are registered (on import): made on first use instead, a fork while another
// thread was making it would leave the child waiting for ever on a construction nobody finishes.
// It needs nothing of another file's statics. Never destroyed: parked threads still wait on it
// while the process ends.
Gate* const madeGate = new Gate;

Gate& gate() {
    return *madeGate;
}

// This thread's counted entries. A thread with one may take the lock after the gate closed: the
// exit is waiting for it to leave.
thread_local int entries = 0;

// Held by the forking thread while the process is copied.
std::unique_lock<std::mutex> gateHeldForFork;

// The locks this thread gives up should it park.
thread_local std::vector<std::unique_lock<std::timed_mutex>*> givenUpOnParking;

enum class Entry { REFUSED, COUNTED, EXITING_THREAD };

Entry enter() {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    if (!g.closed || entries > 0) {
        ++g.inside;
        ++entries;
        return Entry::COUNTED;
    }
    // The exiting thread keeps the lock for as long as the interpreter finalises; both states are
    // changed by this very thread only.
    if (std::this_thread::get_id() == g.exiting && (Py_IsInitialized() != 0 || interpreterFinalizing())) {
        return Entry::EXITING_THREAD;
    }
    return Entry::REFUSED;
}

void leave() {
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    --entries;
    if (--g.inside == 0 && g.closed) g.left.notify_all();
}

[[noreturn]] void park() {
    for (std::unique_lock<std::timed_mutex>* held : givenUpOnParking) {
        if (held->owns_lock()) held->unlock();
    }
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    for (;;) g.never.wait(lock);
}

// The Python thread state of a library thread: made on its first entry, given back when the
// thread ends. Once the gate has closed the interpreter frees it (or has freed it already), so it
// is left alone then.
class OwnThreadState {
public:
    OwnThreadState() = default;
    OwnThreadState(const OwnThreadState&) = delete;
    OwnThreadState& operator=(const OwnThreadState&) = delete;

    // Called with the gate passed, so the interpreter is alive.
    PyThreadState* get() {
        if (state == nullptr) state = PyThreadState_New(PyInterpreterState_Main());
        return state;
    }

    ~OwnThreadState() {
        if (state == nullptr) return;
        if (enter() != Entry::COUNTED) return;
        PyEval_RestoreThread(state);
        PyThreadState_Clear(state);
        PyThreadState_DeleteCurrent();
        leave();
    }

private:
    PyThreadState* state = nullptr;
};

thread_local OwnThreadState ownState;

// A Python thread has its own state; a library thread gets one of ours.
PyThreadState* stateOfThisThread() {
    if (PyThreadState* existing = PyGILState_GetThisThreadState()) return existing;
    return ownState.get();
}

}  // namespace

InterpreterLock::InterpreterLock() {
    if (currentThreadState() != nullptr) {
        held = true;
        return;
    }
    const Entry entry = enter();
    if (entry == Entry::REFUSED) return;
    PyThreadState* state = stateOfThisThread();
    if (state == nullptr) {
        if (entry == Entry::COUNTED) leave();
        return;
    }
    PyEval_RestoreThread(state);
    entered = state;
    counted = entry == Entry::COUNTED;
    held = true;
}

InterpreterLock::~InterpreterLock() {
    if (entered == nullptr) return;
    PyEval_SaveThread();
    if (counted) leave();
}

InterpreterRelease::InterpreterRelease() : saved(PyEval_SaveThread()) {}

InterpreterRelease::~InterpreterRelease() {
    const Entry entry = enter();
    if (entry == Entry::REFUSED) park();
    PyEval_RestoreThread(saved);
    if (entry == Entry::COUNTED) leave();
}

GivenUpOnParking::GivenUpOnParking(std::unique_lock<std::timed_mutex>& lock) {
    givenUpOnParking.push_back(&lock);
}

GivenUpOnParking::~GivenUpOnParking() {
    givenUpOnParking.pop_back();
}

void gateBeforeFork() {
    gateHeldForFork = std::unique_lock(gate().mutex);
}

void gateAfterFork(bool inChild) {
    if (inChild) {
        Gate& g = gate();
        g.inside = entries;
        // Made anew rather than destroyed: their waiters, if any, are threads of the parent, and a
        // condition variable whose waiters never come back may hold up the one who notifies it.
        std::construct_at(&g.left);
        std::construct_at(&g.never);
    }
    gateHeldForFork.unlock();
}

void closeInterpreterGate() {
    PyThreadState* state = PyEval_SaveThread();
    {
        Gate& g = gate();
        std::unique_lock lock(g.mutex);
        g.closed = true;
        g.exiting = std::this_thread::get_id();
        g.left.wait(lock, [&] { return g.inside == 0; });
    }
    PyEval_RestoreThread(state);
}

}  // namespace vorlan_python
