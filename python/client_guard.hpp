#pragma once
// What the Python client adds to the library's client: a lock that serialises the calls that change
// or replace the client's settings and session (they release the interpreter lock while they wait),
// the destination it was given (so `id` needs no lock while it fetches), and the registry that ends
// every live connection when the interpreter exits.
//
// Lock order: the client's configuration lock, then the interpreter lock. No thread waits for the
// configuration lock while it holds the interpreter lock.

#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "client/vorlan_link.hpp"
#include "client/vorlan_link_exc.hpp"
#include "interpreter_gate.hpp"
#include "signal_watch.hpp"

namespace vorlan_python {

class ClientGuard {
public:
    ClientGuard(std::string_view host, std::string_view port);
    virtual ~ClientGuard();
    ClientGuard(const ClientGuard&) = delete;
    ClientGuard& operator=(const ClientGuard&) = delete;

    // Held for the whole of one configuring call. Taken without the interpreter lock; inside a
    // callback of any client it is only tried, because the thread holding it may be waiting for that
    // very callback to end (a disconnect does), and a busy client then raises RuntimeError.
    class ConfigurationLock {
    public:
        explicit ConfigurationLock(ClientGuard& guard);
        ConfigurationLock(const ConfigurationLock&) = delete;
        ConfigurationLock& operator=(const ConfigurationLock&) = delete;

    private:
        std::unique_lock<std::mutex> lock;
        GivenUpOnParking parking{lock};
    };

    std::string host;
    std::string port;

private:
    friend class ConfigurationLock;
    friend void disconnectLiveClients();
    std::mutex configuration;
};

// The library's clients as Python builds them. Destroyed without the interpreter lock, so the
// session's callback thread can finish a callback that waits for the lock while the destructor waits
// for that thread; a thread that destroys one once the interpreter exits parks at the end.
class BoundLink final : private ReleasedDuringDestruction, public VorlanLink, public ClientGuard {
public:
    BoundLink(std::string_view host, std::string_view port, unsigned flags, std::string_view user,
              std::string_view password);
    ~BoundLink() override;
};

class BoundLinkExc final : private ReleasedDuringDestruction, public VorlanLinkExc, public ClientGuard {
public:
    BoundLinkExc(std::string_view host, std::string_view port, unsigned flags, std::string_view user,
                 std::string_view password);
    ~BoundLinkExc() override;

    // The suppressed codes are read at the end of a job call that runs without the interpreter lock
    // while another thread may change them; both sides go through this lock.
    void suppress(ErrorCodeEnum code);
    void enable(ErrorCodeEnum code);
    bool isSuppressed(ErrorCodeEnum code) const;

    ErrorObject doJob(AbstractMeasurementJob& job) override;
    ErrorObject waitForJobToFinish(AbstractMeasurementJob& job) override;
    std::expected<std::shared_ptr<DataSet>, ErrorObject> getJobResultData(AbstractMeasurementJob& job) override;

private:
    ErrorObject jobOutcome(ErrorObject&& outcome) const;
    mutable std::mutex suppressedCodes;
};

ClientGuard& guardOf(VorlanLink& client);

// Called by the interpreter's exit handlers, with the interpreter lock held: ends the session of
// every live client before the interpreter starts finalising. The clients are disconnected without
// the lock and without the registry's own, so callbacks that make or drop clients meanwhile go on.
void disconnectLiveClients();

// True while the current thread runs a Python callback made by a client.
bool insideClientCallback();
class CallbackScope {
public:
    CallbackScope();
    ~CallbackScope();
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    bool outer;
};

// A strong reference to a Python object that library threads may copy and drop: the last copy gives
// the reference back under the interpreter lock, wherever it goes, and leaks it instead once the
// interpreter exits.
class SharedPyObject {
public:
    SharedPyObject() = default;
    explicit SharedPyObject(const pybind11::handle& object);  // with the interpreter lock held
    pybind11::handle get() const { return pybind11::handle(object_.get()); }
    explicit operator bool() const { return object_ != nullptr; }

private:
    std::shared_ptr<PyObject> object_;
};

// A blocking call made from a callback of its own client answers with an error value at once; the
// Python client raises RuntimeError for it instead, naming the cause.
bool isBlockedInCallback(const ErrorObject& error);
[[noreturn]] void raiseBlockedInCallback();
inline void refuseBlocked(const ErrorObject& error) {
    if (isBlockedInCallback(error)) raiseBlockedInCallback();
}
template <class T>
void refuseBlocked(const std::expected<T, ErrorObject>& result) {
    if (!result.has_value()) refuseBlocked(result.error());
}
// Results that carry no error value.
template <class T>
void refuseBlocked(const T&) {}

// Runs one library call on the client: without the interpreter lock when `release` is set, and with
// the refusal of a blocking call from a callback turned into RuntimeError, also when the raising
// client threw it.
template <class Call>
auto clientCall(bool release, Call&& call) {
    auto run = [&] {
        try {
            if constexpr (std::is_void_v<decltype(call())>) {
                call();
            } else {
                auto result = call();
                refuseBlocked(result);
                return result;
            }
        } catch (const VorlanLinkException& raised) {
            refuseBlocked(raised.error);
            throw;
        }
    };
    if (!release) return run();
    return callWatched(run);
}

}  // namespace vorlan_python
