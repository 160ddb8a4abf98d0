#include "runtime/signal_watch.hpp"

#include <utility>

#include "runtime/interpreter_api.hpp"
#include "runtime/interpreter_gate.hpp"
#include "session/detail/session_cancellations.hpp"

namespace vorlan_python {

SignalWatch::~SignalWatch() {
    if (pending == nullptr) return;
    InterpreterLock locked;
    if (locked) Py_DECREF(pending);
}

bool SignalWatch::check() {
    // Signal handlers run on the main thread only; elsewhere this costs one take of the lock.
    InterpreterLock locked;
    if (!locked) return false;
    // A handler's calls began after whatever cancel it made, however the interrupted call ends.
    const SessionCancellations::OutsideCalls handlerCalls;
    if (PyErr_CheckSignals() == 0) return false;
    pending = takeRaisedException();
    return true;
}

void SignalWatch::raisePending() {
    if (pending == nullptr) return;
    restoreRaisedException(std::exchange(pending, nullptr));
    throw pybind11::error_already_set();
}

}  // namespace vorlan_python
