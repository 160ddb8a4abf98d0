#include "runtime/client_guard.hpp"

#include <atomic>
#include <exception>
#include <expected>
#include <map>
#include <stdexcept>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "jobs/dataset/dataset.hpp"
#include "json_common/logging/diagnostic_line.hpp"
#include "runtime/interpreter_api.hpp"
#include "runtime/process_fork.hpp"
#include "session/link_json_session.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

// A live client as the exit handler finds it: the library's object, and the instance and class
// under which the binding library registered its Python object.
struct LiveClient {
    VorlanLink* client;
    ClientGuard* guard;
    void* registered;
    const std::type_info* boundClass;
};

std::mutex liveClientsMutex;
std::map<VorlanLink*, LiveClient> liveClients;
// Held by the forking thread while the process is copied, so the child gets the registry whole.
std::unique_lock<std::mutex> liveClientsHeldForFork;

thread_local bool inCallback = false;

// The thread that runs the exit handlers, set once they begin ending clients. Read by connects of
// any thread; a connect that still found it unset looks again once its attempt is in place, and
// ends the attempt itself when the exit began meanwhile (the exit found no session to end).
std::atomic<bool> exitBegun{false};
std::thread::id exitingThread;

void enlist(const LiveClient& client) {
    std::lock_guard lock(liveClientsMutex);
    liveClients.emplace(client.client, client);
}

void delist(VorlanLink* client) {
    std::lock_guard lock(liveClientsMutex);
    liveClients.erase(client);
}

// A new reference to the client's Python object; none while that object is being destroyed (the
// destructor then ends the session itself). With the interpreter lock held.
//
// An object whose last reference has gone is still registered while its deallocation drops the
// callables it holds, and that may run Python code that gives the interpreter lock up (a finalizer
// that waits): it is passed over here, since a reference taken to it would bring it back only to
// have it deallocated a second time when that reference goes.
py::object pythonObjectOf(const LiveClient& live) {
    const py::detail::type_info* type = py::detail::get_type_info(*live.boundClass);
    if (type == nullptr) return {};
    return py::detail::with_instance_map(live.registered, [&](py::detail::instance_map& instances) -> py::object {
        const auto [first, last] = instances.equal_range(live.registered);
        for (auto registered = first; registered != last; ++registered) {
            auto* object = reinterpret_cast<PyObject*>(registered->second);
            if (Py_REFCNT(object) <= 0) continue;
            for (const py::detail::type_info* bound : py::detail::all_type_info(Py_TYPE(object))) {
                if (bound != nullptr && py::detail::same_type(*bound->cpptype, *type->cpptype)) {
                    return py::reinterpret_borrow<py::object>(object);
                }
            }
        }
        return {};
    });
}

}  // namespace

ClientGuard::ClientGuard(std::string_view host, std::string_view port)
    : destination_{std::string(host), std::string(port), {}}, madeIn(processGeneration()) {}

ClientGuard::~ClientGuard() = default;

void ClientGuard::ownProcessOnly() const {
    if (madeIn == processGeneration()) return;
    throw std::runtime_error(
        "this client belongs to the parent process, which forked this one: its connection and threads "
        "are the parent's, so a forked child cannot use it; make a new client in the child");
}

ErrorObject ClientGuard::refusedWhileExiting() {
    if (!exitBegun.load(std::memory_order_acquire) || std::this_thread::get_id() == exitingThread) return {};
    return ErrorObject(ErrorCodeEnum::UNEXPECTED_EXCEPTION, "an unexpected exception occured: {0}",
                       "the interpreter is exiting and has ended every client's connection: a connection made "
                       "now by another thread than the exiting one would outlive them");
}

void ClientGuard::setDestination(Destination destination) {
    std::lock_guard lock(destinationMutex);
    destination_ = std::move(destination);
}

ClientGuard::Destination ClientGuard::destination() const {
    std::lock_guard lock(destinationMutex);
    return destination_;
}

bool ClientGuard::leftToItsProcess() const {
    return madeIn != processGeneration();
}

void ClientGuard::holdStatusCallable(std::shared_ptr<CallableCell> cell) {
    // The one before goes last: dropping it may run Python code that uses this client.
    std::shared_ptr<CallableCell> before = std::exchange(statusCallable, std::move(cell));
    if (before) before->release();
}

void ClientGuard::holdHandlerCallable(const VorlanLinkEventHandler* handler,
                                      const std::shared_ptr<CallableCell>& cell) {
    for (const auto& [held, _] : handlerCallables) {
        if (held == handler) return;
    }
    handlerCallables.emplace_back(handler, cell);
    cell->hold();
}

void ClientGuard::releaseHandlerCallable(const VorlanLinkEventHandler* handler) {
    for (auto entry = handlerCallables.begin(); entry != handlerCallables.end(); ++entry) {
        if (entry->first != handler) continue;
        const std::shared_ptr<CallableCell> cell = std::move(entry->second);
        handlerCallables.erase(entry);
        cell->release();
        return;
    }
}

int ClientGuard::traversePython(visitproc visit, void* arg) const {
    if (statusCallable) {
        if (int stopped = statusCallable->visit(visit, arg)) return stopped;
    }
    for (const auto& [_, cell] : handlerCallables) {
        if (int stopped = cell->visit(visit, arg)) return stopped;
    }
    return 0;
}

void ClientGuard::clearPython() {
    // Taken out first: dropping a reference may run Python code that reaches this client again.
    std::shared_ptr<CallableCell> status = std::move(statusCallable);
    statusCallable.reset();
    auto handlers = std::move(handlerCallables);
    handlerCallables.clear();
    if (status) status->release();
    for (const auto& [_, cell] : handlers) cell->release();
}

ClientGuard::ConfigurationLock::ConfigurationLock(ClientGuard& guard)
    : guard(guard), lock(guard.configuration, std::defer_lock) {
    if (guard.configuringThread.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
        throw std::runtime_error(
            "this thread is connecting, disconnecting or configuring the client already, in the call "
            "that a signal handler interrupted; raise from the handler to end that call, or change the "
            "client once it has returned");
    }
    if (insideClientCallback()) {
        if (!lock.try_lock()) {
            throw std::runtime_error(
                "the client is being connected, disconnected or configured by another "
                "thread, which may be waiting for this callback to end; change it outside "
                "the callback");
        }
    } else if (currentThreadState() != nullptr) {
        // Given up, with what a signal handler raised, once one raises meanwhile.
        callWatched([this] {
            while (!lock.try_lock_for(WaitInterruption::SLICE)) {
                if (WaitInterruption::requested()) return;
            }
        });
    } else {
        lock.lock();
    }
    guard.configuringThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

ClientGuard::ConfigurationLock::~ConfigurationLock() {
    guard.configuringThread.store(std::thread::id(), std::memory_order_relaxed);
}

BoundLink::BoundLink(std::string_view host, std::string_view port, unsigned flags, std::string_view user,
                     std::string_view password)
    : GuardedClient<VorlanLink>(host, port, flags, user, password) {
    enlist({this, this, static_cast<VorlanLink*>(this), &typeid(VorlanLink)});
}

BoundLink::~BoundLink() {
    releaseForDestruction();
    delist(this);
    setConnectionStatusCallback({});
}

BoundLinkExc::BoundLinkExc(std::string_view host, std::string_view port, unsigned flags, std::string_view user,
                           std::string_view password)
    : GuardedClient<VorlanLinkExc>(host, port, flags, user, password) {
    enlist({this, this, static_cast<VorlanLinkExc*>(this), &typeid(VorlanLinkExc)});
}

BoundLinkExc::~BoundLinkExc() {
    releaseForDestruction();
    delist(this);
    setConnectionStatusCallback({});
}

void BoundLinkExc::suppress(ErrorCodeEnum code) {
    std::lock_guard lock(suppressedCodes);
    suppressDoJobException(code);
}

void BoundLinkExc::enable(ErrorCodeEnum code) {
    std::lock_guard lock(suppressedCodes);
    enableDoJobException(code);
}

bool BoundLinkExc::isSuppressed(ErrorCodeEnum code) const {
    std::lock_guard lock(suppressedCodes);
    return isDoJobExceptionSuppressed(code);
}

ErrorObject BoundLinkExc::jobOutcome(ErrorObject&& outcome) const {
    if (outcome.isNone() || isSuppressed(outcome.getErrorCodeEnum())) return std::move(outcome);
    throw VorlanLinkException(outcome);
}

// The same rules as the raising client's own operations, with the suppressed codes read under their
// lock.
ErrorObject BoundLinkExc::doJob(AbstractMeasurementJob& job) {
    return jobOutcome(VorlanLink::doJob(job));
}

ErrorObject BoundLinkExc::waitForJobToFinish(AbstractMeasurementJob& job) {
    return jobOutcome(VorlanLink::waitForJobToFinish(job));
}

std::expected<std::shared_ptr<DataSet>, ErrorObject> BoundLinkExc::getJobResultData(AbstractMeasurementJob& job) {
    std::expected<std::shared_ptr<DataSet>, ErrorObject> result = VorlanLink::getJobResultData(job);
    if (!result) throw VorlanLinkException(result.error());
    if (*result == nullptr) {
        throw VorlanLinkException(ErrorObject(ErrorCodeEnum::UNKNOWN_ERR, "an unknown error occured"));
    }
    const ErrorObject& jobError = (*result)->getJobInfo().error;
    if (!jobError.isNone() && !isSuppressed(jobError.getErrorCodeEnum())) throw VorlanLinkException(jobError);
    return result;
}

ClientGuard& guardOf(VorlanLink& client) {
    return const_cast<ClientGuard&>(guardOf(std::as_const(client)));
}

const ClientGuard& guardOf(const VorlanLink& client) {
    const auto* guard = dynamic_cast<const ClientGuard*>(&client);
    if (guard == nullptr) throw py::type_error("this client was not made by the module");
    return *guard;
}

void disconnectLiveClients() {
    // Before the clients are listed: a client made after it is refused its connect.
    exitingThread = std::this_thread::get_id();
    exitBegun.store(true, std::memory_order_release);
    // Each one held by a reference of its own, so no callback drops it while it is disconnected.
    std::vector<std::pair<py::object, LiveClient>> live;
    {
        std::lock_guard lock(liveClientsMutex);
        for (const auto& [client, entry] : liveClients) {
            if (py::object self = pythonObjectOf(entry)) live.emplace_back(std::move(self), entry);
        }
    }
    InterpreterRelease unlocked;
    // First every connection ends, a connect under way and every pending operation with it, on
    // this thread: this waits for no callback and needs no thread, which the machine may refuse.
    // One client's callback may wait in a call on another client, which this ends; waiting for
    // either client first could wait for good.
    // What one client's end throws is reported and keeps no other client from ending, nor the
    // gate from closing after.
    const auto contained = [](const char* step, auto&& end) {
        try {
            end();
        } catch (const std::exception& e) {
            DiagnosticLine::standardError() << "exception while the exit " << step << ": " << e.what() << std::endl;
        } catch (...) {
            DiagnosticLine::standardError() << "exception while the exit " << step << std::endl;
        }
    };
    // Every close is started before any is waited for: the close graces of workstations that
    // stopped answering run at once on the connections' own workers, not one after another.
    for (const auto& [self, entry] : live) {
        contained("began to close a connection", [&client = entry.client] { client->beginCloseConnection(); });
    }
    for (const auto& [self, entry] : live) {
        contained("closed a connection", [&client = entry.client] { client->closeConnection(); });
    }
    // Then each one's callbacks are waited for, none of them held by a connection any more. The
    // script's status callback is not told of this last disconnect, as after any disconnect.
    for (const auto& [self, entry] : live) {
        contained("disconnected a client", [&client = entry.client] { client->disconnect(); });
    }
}

bool insideClientCallback() {
    return inCallback;
}

CallbackScope::CallbackScope() : outer(std::exchange(inCallback, true)) {}

CallbackScope::~CallbackScope() {
    inCallback = outer;
}

void liveClientsBeforeFork() {
    liveClientsHeldForFork = std::unique_lock(liveClientsMutex);
}

void liveClientsAfterFork(bool inChild) {
    // The clients a child inherits stay its parent's: the child neither ends nor waits for them.
    if (inChild) liveClients.clear();
    liveClientsHeldForFork.unlock();
}

bool isBlockedInCallback(const ErrorObject& error) {
    return !error.isNone() && error == LinkJsonSession::blockingCallInCallbackError();
}

void raiseBlockedInCallback() {
    throw std::runtime_error(
        "a blocking call on a client from one of its own callbacks cannot be answered: the "
        "answer arrives on the thread that runs the callback; call it from another thread");
}

}  // namespace vorlan_python
