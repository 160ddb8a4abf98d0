#include "runtime/process_fork.hpp"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>

#include "runtime/client_guard.hpp"
#include "runtime/interpreter_gate.hpp"

namespace vorlan_python {

namespace {

std::atomic<unsigned> generation{0};

// The process-wide locks are held while the process is copied, so the child finds each of them free
// and what it guards whole; the forking thread holds the interpreter lock and none of the threads it
// waits for here waits for it.
void beforeFork() {
    liveClientsBeforeFork();
    gateBeforeFork();
}

void afterForkInParent() {
    gateAfterFork(false);
    liveClientsAfterFork(false);
}

void afterForkInChild() {
    generation.fetch_add(1, std::memory_order_relaxed);
    gateAfterFork(true);
    liveClientsAfterFork(true);
}

}  // namespace

unsigned processGeneration() {
    return generation.load(std::memory_order_relaxed);
}

void followForks() {
    // Called on import, with the interpreter lock held and before any thread of the module exists:
    // a flag rather than a once-call, whose state a child forked meanwhile by a thread of the
    // embedding program could inherit half-set. Everything the handlers touch is made while the
    // module is loaded, before this runs.
    static constinit std::atomic<bool> registered{false};
    if (registered.exchange(true)) return;
    if (const int failed = pthread_atfork(&beforeFork, &afterForkInParent, &afterForkInChild)) {
        registered = false;
        throw std::runtime_error(std::string("cannot follow forks: ") + std::strerror(failed));
    }
}

}  // namespace vorlan_python
