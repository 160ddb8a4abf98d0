#pragma once

#include <exception>
#include <string_view>

#include "json_common/logging/diagnostic_line.hpp"

namespace SessionFaults {

// Whatever a handler raises is contained where the message or the time limit is handled: the
// worker and watchdog threads outlive a faulty callback, and the caller learns of it here.
inline void report(std::string_view where, std::exception_ptr exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        DiagnosticLine::standardError() << where << ": " << e.what() << std::endl;
    } catch (...) {
        DiagnosticLine::standardError() << where << ": unknown exception" << std::endl;
    }
}

}  // namespace SessionFaults
