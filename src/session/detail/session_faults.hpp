#pragma once

#include <exception>
#include <string_view>

#include "threads/thread_failure.hpp"

namespace SessionFaults {

// Whatever a handler raises is contained where the message or the time limit is handled: the
// worker and watchdog threads outlive a faulty callback, and the caller learns of it here. The
// telling never throws: without memory for it the line is lost.
inline void report(std::string_view where, std::exception_ptr exception) noexcept {
    ThreadFailure::report(where, exception);
}

}  // namespace SessionFaults
