#pragma once

#include <cxxabi.h>

#include <exception>
#include <string_view>
#include <utility>

#include "json_common/logging/error_object.hpp"

// What a thread of the library does with a failure of its own work, a failed allocation above all:
// nothing of it may leave the thread's body (std::terminate would end the host), and the telling of
// it must not fail in turn where memory is what ran out. So the error value for want of memory is
// made without allocating, and a line that cannot be made is dropped rather than thrown.
namespace ThreadFailure {

// OUT_OF_MEMORY "out of memory", made without allocating.
ErrorObject outOfMemory() noexcept;
// What ends the operation that `failure` (from std::current_exception) ended: OUT_OF_MEMORY for a
// failed allocation, otherwise UNEXPECTED_EXCEPTION with the exception's text (OUT_OF_MEMORY when
// even that text cannot be made).
ErrorObject errorOf(const std::exception_ptr& failure) noexcept;
// "<where>: <what the failure says>" on standard error, through the library's diagnostic writer;
// without memory for it the line is lost.
void report(std::string_view where, const std::exception_ptr& failure) noexcept;

// Runs `work` and returns what it threw, or null. A forced unwind (the thread being ended from
// outside) is no failure of the work and goes on.
template <class Work>
std::exception_ptr contain(Work&& work) {
    try {
        std::forward<Work>(work)();
        return nullptr;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        return std::current_exception();
    }
}

}  // namespace ThreadFailure
