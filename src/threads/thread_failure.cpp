#include "threads/thread_failure.hpp"

#include <new>
#include <string>

#include "json_common/logging/diagnostic_line.hpp"

namespace ThreadFailure {

ErrorObject outOfMemory() noexcept {
    // Short enough for the string's own buffer, and no parameters: nothing is allocated.
    return ErrorObject(ErrorCodeEnum::OUT_OF_MEMORY, "out of memory");
}

ErrorObject errorOf(const std::exception_ptr& failure) noexcept {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    } catch (const std::exception& e) {
        try {
            return ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION, "an unexpected exception occured: {0}",
                               std::string(e.what()));
        } catch (...) {
            return outOfMemory();
        }
    } catch (...) {
        try {
            return ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION, "an unexpected exception occured: {0}",
                               "unknown exception");
        } catch (...) {
            return outOfMemory();
        }
    }
}

void report(std::string_view where, const std::exception_ptr& failure) noexcept {
    // The line is made in a stream that drops what it has no memory for, and handed to the writer,
    // which drops a line it cannot keep.
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        DiagnosticLine::standardError() << where << ": " << e.what() << std::endl;
    } catch (...) {
        DiagnosticLine::standardError() << where << ": unknown exception" << std::endl;
    }
}

}  // namespace ThreadFailure
