#pragma once
// What the Python client adds to the library's client: a lock that serialises the calls that change
// or replace the client's settings and session (they release the interpreter lock while they wait),
// the destination it was given (so `id` takes no lock of the client but its own short one), the
// Python callables it holds (shown to the garbage collector), the process it belongs to, and the
// registry that ends every live connection when the interpreter exits.
//
// Lock order: the client's configuration lock, then the interpreter lock. No thread waits for the
// configuration lock while it holds the interpreter lock. No call holds it while it waits for the
// workstation: a connect holds it only while it reads the settings and starts its attempt, so a
// disconnect from another thread, the exit and `id` never wait for a connect under way.

#include <pybind11/pybind11.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/vorlan_link.hpp"
#include "client/vorlan_link_exc.hpp"
#include "runtime/interpreter_gate.hpp"
#include "runtime/python_references.hpp"
#include "runtime/signal_watch.hpp"

namespace vorlan_python {

class ClientGuard : public HoldsPythonObjects {
public:
    ClientGuard(std::string_view host, std::string_view port);
    virtual ~ClientGuard();
    ClientGuard(const ClientGuard&) = delete;
    ClientGuard& operator=(const ClientGuard&) = delete;

    // A client that a forked child inherited belongs to its parent, whose threads and connection it
    // refers to: in the child it is never used, and never destroyed (see process_fork.hpp). Raises
    // RuntimeError there; with or without the interpreter lock. Every client method calls it first
    // (main/client_methods.hpp), so nothing below the methods checks again.
    void ownProcessOnly() const;
    bool leftToItsProcess() const override;
    // Once the interpreter's exit has begun ending clients, only the exiting thread still connects
    // one: a connection made meanwhile by another thread (a callback the exit lets finish, a daemon
    // thread) would never be ended, and a call waiting on it would hold the exit for ever. Such a
    // connect fails with this error value instead (none before the exit, and on the exiting thread).
    static ErrorObject refusedWhileExiting();

    // connect, in the library client's two steps (VorlanLink::startConnect and finishConnect): the
    // first with the configuration lock held, the wait for the workstation without it. The raising
    // client raises what either step fails with.
    virtual std::expected<VorlanLink::ConnectAttempt, ErrorObject> startConnecting() = 0;
    virtual ErrorObject finishConnecting(VorlanLink::ConnectAttempt attempt) = 0;

    // Where `id` asks: set with the client's destination, read without the configuration lock.
    struct Destination {
        std::string host;
        std::string port;
        std::string localInterface;  // empty: where the routes lead
    };
    void setDestination(Destination destination);
    Destination destination() const;

    // ---- the Python callables this client holds, one reference each (see CallableCell) ----
    // With the interpreter lock held. The status callback's cell comes with this client's reference
    // and replaces the one before (none: no status callback).
    void holdStatusCallable(std::shared_ptr<CallableCell> cell);
    // One reference per handler registered, however often it is registered.
    void holdHandlerCallable(const VorlanLinkEventHandler* handler, const std::shared_ptr<CallableCell>& cell);
    void releaseHandlerCallable(const VorlanLinkEventHandler* handler);
    int traversePython(visitproc visit, void* arg) const override;
    // The library keeps calling what it has registered; the calls find the cells empty once no other
    // holder is left.
    void clearPython() override;

    // Held for the whole of one configuring call. Waited for without the interpreter lock, and
    // watched as any other wait of a client call: another thread's configuring call may take long
    // (a handler's removal waits for its running callback), and Ctrl-C still ends this one. Inside a
    // callback of any client it is only tried, because the thread holding it may be waiting for that
    // very callback to end (a disconnect does), and a busy client then raises RuntimeError. Taken only
    // inside client methods, which have refused a client of the parent process already (a parent's
    // thread may have held the lock when the process was copied). A thread that holds it already (a
    // signal handler runs in the middle of the configuring call it interrupts, a connect waiting for
    // the start of a connect) raises RuntimeError too, instead of waiting for itself.
    class ConfigurationLock {
    public:
        explicit ConfigurationLock(ClientGuard& guard);
        ~ConfigurationLock();
        ConfigurationLock(const ConfigurationLock&) = delete;
        ConfigurationLock& operator=(const ConfigurationLock&) = delete;

    private:
        ClientGuard& guard;
        std::unique_lock<std::timed_mutex> lock;
        GivenUpOnParking parking{lock};
    };

private:
    friend class ConfigurationLock;
    mutable std::mutex destinationMutex;
    Destination destination_;
    // Timed, so that a wait for it can look for signals meanwhile.
    std::timed_mutex configuration;
    // The thread in a configuring call, while one runs.
    std::atomic<std::thread::id> configuringThread{};
    const unsigned madeIn;
    std::shared_ptr<CallableCell> statusCallable;
    std::vector<std::pair<const VorlanLinkEventHandler*, std::shared_ptr<CallableCell>>> handlerCallables;
};

// The library's client with what the Python client adds to it: the connect that the interpreter's
// exit refuses, in two steps. `Client` is VorlanLink or VorlanLinkExc. Whether the client belongs
// to this process is checked once, where Python calls it (main/client_methods.hpp).
template <class Client>
class GuardedClient : public Client, public ClientGuard {
public:
    GuardedClient(std::string_view host, std::string_view port, unsigned flags, std::string_view user,
                  std::string_view password)
        : Client(host, port, flags, user, password), ClientGuard(host, port) {}

    ErrorObject connect() override {
        if (ErrorObject refused = refusedWhileExiting(); !refused.isNone()) {
            // As any failed connect of the client fails.
            if constexpr (std::is_base_of_v<VorlanLinkExc, Client>) throw VorlanLinkException(refused);
            return refused;
        }
        return Client::connect();
    }
    std::expected<VorlanLink::ConnectAttempt, ErrorObject> startConnecting() override {
        std::expected<VorlanLink::ConnectAttempt, ErrorObject> started = std::unexpected(refusedWhileExiting());
        if (started.error().isNone()) started = Client::startConnect();
        // The exit may have begun between the check and the start: it then found no session to
        // end, so this attempt ends itself rather than live on through the interpreter's end.
        if (started) {
            if (ErrorObject refused = refusedWhileExiting(); !refused.isNone()) {
                Client::closeConnection();
                (void)Client::finishConnect(std::move(*started));
                started = std::unexpected(std::move(refused));
            }
        }
        if (!started) connectFailed(started.error());
        return started;
    }
    ErrorObject finishConnecting(VorlanLink::ConnectAttempt attempt) override {
        ErrorObject outcome = Client::finishConnect(std::move(attempt));
        if (!outcome.isNone()) connectFailed(outcome);
        return outcome;
    }

private:
    // As the raising client's connect fails.
    static void connectFailed(const ErrorObject& error) {
        if constexpr (std::is_base_of_v<VorlanLinkExc, Client>) throw VorlanLinkException(error);
    }
};

// The library's clients as Python builds them. Destroyed without the interpreter lock, so the
// session's callback thread can finish a callback that waits for the lock while the destructor waits
// for that thread; a thread that destroys one once the interpreter exits parks at the end. Their
// Python references go before, when the Python object is deallocated (collectedWith).
class BoundLink final : private ReleasedDuringDestruction, public GuardedClient<VorlanLink> {
public:
    BoundLink(std::string_view host, std::string_view port, unsigned flags, std::string_view user,
              std::string_view password);
    ~BoundLink() override;
};

class BoundLinkExc final : private ReleasedDuringDestruction, public GuardedClient<VorlanLinkExc> {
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
const ClientGuard& guardOf(const VorlanLink& client);

// Called by the interpreter's exit handlers, with the interpreter lock held: ends the session of
// every live client before the interpreter starts finalising. The clients are disconnected without
// the lock and without the registry's own, so callbacks that make or drop clients meanwhile go on,
// and without their configuration locks, which a call waiting for a callback may hold.
void disconnectLiveClients();

// Around a fork (process_fork.hpp): the registry is held while the process is copied, and a forked
// child starts with an empty one: the clients it inherited are its parent's.
void liveClientsBeforeFork();
void liveClientsAfterFork(bool inChild);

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
