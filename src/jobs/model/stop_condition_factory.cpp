#include "jobs/model/stop_condition_factory.hpp"

#include "jobs/model/detail/made_before_fork.hpp"

namespace {

// Made before every fork, so that a child never copies one half made.
[[maybe_unused]] const bool madeBeforeEveryFork = detail::makeBeforeEveryFork<StopConditionFactory>();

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
