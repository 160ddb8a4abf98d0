#pragma once

#include <cxxabi.h>

#include <exception>
#include <string_view>
#include <utility>

#include "json_common/logging/diagnostic_line.hpp"

// The one place where the library calls code of its user: a completion, an event or live-data
// callback, a status callback. What one call throws is that call's failure alone: it is reported
// on standard error and goes no further, so the next callback of the same event (the library's
// own watchers among them) still runs, and the thread that called it runs on.
//
// A forced unwind is let through: the thread is being ended from outside (an embedding runtime
// shutting down), which is no failure of the callback. The unwind carries no object, so the
// reference its catch binds is null by design: the null check of a sanitizer build is kept out of
// this function, or it would end the process there instead of letting the thread end.
template <class Call>
__attribute__((no_sanitize("null"))) void callUserCode(Call&& call) {
    try {
        std::forward<Call>(call)();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        DiagnosticLine::standardError() << "exception in a callback: " << e.what() << std::endl;
    } catch (...) {
        DiagnosticLine::standardError() << "exception in a callback: unknown exception" << std::endl;
    }
}
