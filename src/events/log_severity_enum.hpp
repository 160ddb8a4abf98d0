#pragma once

#include <boost/describe/enum.hpp>
#include <cstdint>

// Severity of a log message of a job or of the device; the wire name is the enumerator's name.
enum class LogSeverityEnum : std::int32_t {
    DEBUG = 0,
    MESSAGE = 1,
    WARNING = 2,
    CRITICAL_ERROR = 3,
};
BOOST_DESCRIBE_ENUM(LogSeverityEnum, DEBUG, MESSAGE, WARNING, CRITICAL_ERROR)
