#pragma once

#include <boost/describe/enum.hpp>
#include <cstdint>

// What the workstation does with the jobs queued behind the job that a stop ends. A value outside
// the two is allowed: the stop is then sent without a queue mode and the workstation decides.
enum class QueueStopModeEnum : std::int32_t {
    QUEUE_STOP_MODE_FLUSH = 0,     // the queued jobs are dropped
    QUEUE_STOP_MODE_CONTINUE = 1,  // the workstation goes on with the next queued job
};
BOOST_DESCRIBE_ENUM(QueueStopModeEnum, QUEUE_STOP_MODE_FLUSH, QUEUE_STOP_MODE_CONTINUE)
