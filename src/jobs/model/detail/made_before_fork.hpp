#pragma once
// The registries of the job model (the parameter and stop-condition factories) are made on first
// use, since the names they register are statics of other files, and that first use may come on a
// library thread (job information in a message). A fork while that thread was making one would
// copy a construction under way, and the child's first use would wait for ever for its end. So a
// fork first waits for such a construction to end, or makes the registry itself: making it only
// fills a map, so it needs nothing another thread could hold meanwhile.

#include <pthread.h>

namespace detail {

template <class Registry>
void makeBeforeFork() noexcept {
    try {
        (void)Registry::getInstance();
    } catch (...) {
        // Not made for want of memory: the child makes it on first use, as the parent would.
    }
}

// Registers the fork handler that makes `Registry` first; false only without memory, and a fork
// then risks what it always did.
template <class Registry>
bool makeBeforeEveryFork() noexcept {
    return pthread_atfork(&makeBeforeFork<Registry>, nullptr, nullptr) == 0;
}

}  // namespace detail
