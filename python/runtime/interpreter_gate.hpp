#pragma once
// The one way into the interpreter for threads that do not hold its lock: the library's own
// threads that call Python (callbacks, the last reference to a callable) and Python threads coming
// back from a wait. Once the interpreter exits, the gate closes, and from then on only the exiting
// thread takes the lock: a thread that would take it afterwards could not come back from it, since
// the interpreter ends such a thread by unwinding it through whatever frames it is in.
//
// A library thread gets one Python thread state on its first entry and keeps it for its life: it
// gives it back when it ends, or leaves it to the interpreter, which frees it when it finalises.

#include <pybind11/pybind11.h>

#include <mutex>
#include <optional>

#include "runtime/interpreter_api.hpp"

namespace vorlan_python {

// Holds the interpreter lock for a scope, on any thread: nothing to do where the thread holds it
// already. While the interpreter exits, nothing is taken and the holder must leave Python alone;
// the exit waits for the holders it let in before it goes on.
class InterpreterLock {
public:
    InterpreterLock();
    ~InterpreterLock();
    InterpreterLock(const InterpreterLock&) = delete;
    InterpreterLock& operator=(const InterpreterLock&) = delete;

    // False once the interpreter exits: the holder may not touch Python.
    explicit operator bool() const { return held; }

private:
    PyThreadState* entered = nullptr;  // given back by the destructor
    bool counted = false;              // the exit waits for this entry
    bool held = false;
};

// Gives the interpreter lock up for a wait, on a thread that holds it. A thread that comes back
// once the interpreter exits parks for good instead: it can neither go back into Python nor unwind
// through the library, and the process ends with the script's own status without it.
class InterpreterRelease {
public:
    InterpreterRelease();
    ~InterpreterRelease();
    InterpreterRelease(const InterpreterRelease&) = delete;
    InterpreterRelease& operator=(const InterpreterRelease&) = delete;

private:
    PyThreadState* saved;
};

// A first base class that gives the interpreter lock up from the start of the derived class's
// destructor, which calls `releaseForDestruction`, until every other base has gone, and then takes
// it back as InterpreterRelease does: for a destruction that waits for threads calling Python.
class ReleasedDuringDestruction {
protected:
    ReleasedDuringDestruction() = default;
    ~ReleasedDuringDestruction() = default;
    ReleasedDuringDestruction(const ReleasedDuringDestruction&) = delete;
    ReleasedDuringDestruction& operator=(const ReleasedDuringDestruction&) = delete;

    void releaseForDestruction() {
        if (currentThreadState() != nullptr) released.emplace();
    }

private:
    std::optional<InterpreterRelease> released;
};

// A lock that the thread holding it gives up should it park, for the time of the scope: nothing
// another thread may wait for stays with a thread that never returns.
class GivenUpOnParking {
public:
    explicit GivenUpOnParking(std::unique_lock<std::timed_mutex>& lock);
    ~GivenUpOnParking();
    GivenUpOnParking(const GivenUpOnParking&) = delete;
    GivenUpOnParking& operator=(const GivenUpOnParking&) = delete;
};

// Called on the exiting thread, with the lock held, before the interpreter finalises: closes the
// gate and returns once every library thread let in before has left Python.
void closeInterpreterGate();

// Around a fork (process_fork.hpp): the gate is held while the process is copied, and in the child
// only the forking thread's own entries remain counted; the threads behind the others are not there.
void gateBeforeFork();
void gateAfterFork(bool inChild);

}  // namespace vorlan_python
