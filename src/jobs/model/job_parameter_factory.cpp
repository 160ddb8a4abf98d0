#include "jobs/model/job_parameter_factory.hpp"

#include <pthread.h>

#include "jobs/parameters/job_parameter_registrations.hpp"

namespace {

// The factory is made on first use, since the names it registers are statics of other files, and
// that first use may come on a library thread (job information in a message). A fork while that
// thread was making it would copy a construction under way, and the child's first read of job
// information would wait for ever for its end. So a fork first waits for such a construction to
// end, or makes the factory itself; it needs nothing another thread could hold meanwhile.
void madeBeforeFork() noexcept {
    try {
        (void)JobParameterFactory::getInstance();
    } catch (...) {
        // Not made for want of memory: the child makes it on first use, as the parent would.
    }
}

// Refused only without memory; a fork then risks what it always did.
[[maybe_unused]] const bool madeBeforeEveryFork = pthread_atfork(&madeBeforeFork, nullptr, nullptr) == 0;

}  // namespace

JobParameterFactory& JobParameterFactory::getInstance() {
    // A function-local static: built once, on first use (after every job-name string exists), and
    // safe when several threads get here first at the same time. Should a registration throw, the
    // next call starts over.
    static JobParameterFactory instance;
    return instance;
}

JobParameterFactory::JobParameterFactory() {
    registerBuildersInFactory(this, RegisteredJobClasses{});
}
