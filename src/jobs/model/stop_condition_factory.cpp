#include "jobs/model/stop_condition_factory.hpp"

#include <pthread.h>

namespace {

// Made on first use, which may come on a library thread (job information in a message): a fork
// while that thread was making it would copy a construction under way, and the child's first read
// of a stop condition would wait for ever for its end. So a fork first waits for such a
// construction to end, or makes the factory itself; it needs nothing another thread could hold.
void madeBeforeFork() noexcept {
    try {
        (void)StopConditionFactory::getInstance();
    } catch (...) {
        // Not made for want of memory: the child makes it on first use, as the parent would.
    }
}

// Refused only without memory; a fork then risks what it always did.
[[maybe_unused]] const bool madeBeforeEveryFork = pthread_atfork(&madeBeforeFork, nullptr, nullptr) == 0;

}  // namespace

StopConditionFactory& StopConditionFactory::getInstance() {
    // A function-local static: built once, on first use, and safe when several threads get here
    // first at the same time.
    static StopConditionFactory instance;
    return instance;
}

StopConditionFactory::StopConditionFactory() {
    registerBuilderInFactory<InRangeStopCondition>(this);
    registerBuilderInFactory<IntegratingLimitStopCondition>(this);
    registerBuilderInFactory<MaxLimitStopCondition>(this);
    registerBuilderInFactory<MinLimitStopCondition>(this);
    registerBuilderInFactory<MinMaxLimitStopCondition>(this);
    registerBuilderInFactory<StabilityToleranceLimitStopCondition>(this);
}
