#pragma once

#include <exception>
#include <iostream>
#include <string_view>

namespace SessionFaults {

// Whatever a handler raises is contained where the message or the time limit is handled: the
// worker and watchdog threads outlive a faulty callback, and the caller learns of it here.
inline void report(std::string_view where, std::exception_ptr exception) {
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        std::cerr << where << ": " << e.what() << std::endl;
    } catch (...) {
        std::cerr << where << ": unknown exception" << std::endl;
    }
}

}  // namespace SessionFaults
