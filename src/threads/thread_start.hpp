#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <expected>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "json_common/logging/error_object.hpp"

// Starting a thread is an operation that can fail (std::system_error, EAGAIN when the machine or
// its limits have no thread to give). Every thread the library starts goes through here, so each
// start site gets that failure as an error value, and the caller sets its state only once the
// thread exists.
//
// Tests make starts fail on purpose: a refusal is asked for one kind of thread at a time, so that a
// thread of another kind started meanwhile does not take it.
class ThreadStart {
public:
    enum class Kind : std::size_t {
        CONNECT = 0,     // a session's connect attempt
        WORKER = 1,      // a connection's I/O worker
        WATCHDOG = 2,    // a session's time limits
        CALLBACKS = 3,   // a session's callback thread
        FETCH = 4,       // an HTTP fetch's I/O
        DISCOVERY = 5,   // a discovery scan
        DISCONNECT = 6,  // one of several disconnects at once
        LOOKUP = 7,      // a connection's name lookup
        COUNT = 8,
    };

    // Why a thread did not start.
    struct Refusal {
        Kind kind;
        std::error_code code;
        // "could not start the <kind> thread: <reason>"
        std::string text() const;
        // UNEXPECTED_EXCEPTION with that text.
        ErrorObject error() const;
    };

    // The thread running `body`, or why it could not start.
    template <class Body>
    static std::expected<std::thread, Refusal> launch(Kind kind, Body&& body) {
        if (refused(kind)) {
            return std::unexpected(Refusal{kind, std::make_error_code(std::errc::resource_unavailable_try_again)});
        }
        try {
            return std::thread(std::forward<Body>(body));
        } catch (const std::system_error& e) {
            return std::unexpected(Refusal{kind, e.code()});
        } catch (const std::bad_alloc&) {
            // The new thread's state could not be allocated: as refused as a thread the system
            // has none of, and the caller, which may hold an ended thread it has yet to join, gets
            // the refusal it handles rather than an exception.
            return std::unexpected(Refusal{kind, std::make_error_code(std::errc::not_enough_memory)});
        }
    }

    // For tests: the next `count` starts of `kind` fail as if the machine had no thread to give.
    static void refuseNext(Kind kind, unsigned count);

private:
    static bool refused(Kind kind);
};
