#include "jobs/model/job_parameter_factory.hpp"

#include "jobs/model/detail/made_before_fork.hpp"
#include "jobs/parameters/job_parameter_registrations.hpp"

namespace {

// Made before every fork, so that a child never copies one half made.
[[maybe_unused]] const bool madeBeforeEveryFork = detail::makeBeforeEveryFork<JobParameterFactory>();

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
