// Loaded ahead of the process's libraries (LD_PRELOAD) by the suites that end a script while the
// machine refuses threads: once `vorlan_refuse_thread_starts(1)` has been called, every thread start
// fails with EAGAIN, as in a process that has used up its threads. Until then it only forwards.

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<bool> refusing{false};

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

}  // namespace

extern "C" __attribute__((visibility("default"))) void vorlan_refuse_thread_starts(int refuse) {
    refusing.store(refuse != 0);
}

// Declared as the system declares it, noexcept included.
extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread,
                                                                     const pthread_attr_t* attributes,
                                                                     void* (*start)(void*), void* argument) noexcept {
    if (refusing.load()) return EAGAIN;
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    return next(thread, attributes, start, argument);
}
