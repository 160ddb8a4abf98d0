/*
 * Binds the client class to Python: its construction, connecting and disconnecting, its state
 * queries and its connection settings. defineClientClass creates the class and returns it, and the
 * other functions add their methods to that same object, so it has to run first. Methods that
 * change settings take the ClientGuard's configuration lock, which orders them against each other
 * and against the start of a connect. Calls that may wait for the client's threads go through
 * clientCall or release the interpreter lock, since a callback on such a thread may need that lock
 * to finish.
 */
#include "main/client_connection.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "main/client_timeout.hpp"
#include "runtime/client_guard.hpp"
#include "runtime/interpreter_gate.hpp"
#include "transport/tls_configuration.hpp"
#include "transport/tls_verification_result.hpp"

namespace py = pybind11;

namespace vorlan_python {

namespace {

// Every entry ends in a newline, so a further parameter can be appended as one more literal.
constexpr const char* CONSTRUCTOR_PARAMETERS =
    ":param hostname: the IP address or host name of the QN4\n"
    ":param port: its port\n"
    ":param flags: optional :class:`VorlanLinkConnectionFlags`, combined with the bitwise OR operator\n"
    ":param http_user: the user name from the workstation's settings\n"
    ":param http_password: the password from the workstation's settings\n";

// The names must equal the py::arg names of set_http_authentication_info, for which this table is
// used; renaming an argument there means renaming it here.
constexpr std::array<HiddenParameter, 2> AUTHENTICATION_ARGUMENTS{{
    {"http_user", HiddenParameter::Kind::TEXT, true},
    {"http_password", HiddenParameter::Kind::TEXT, true},
}};

}  // namespace

// Puts nothing between the two parts, so purpose has to end with its own blank line, as the "\n\n"
// at the call in defineClientClass does. Without it the parameter list would run into the
// paragraph.
std::string clientDescription(const char* purpose) {
    return std::string(purpose) + CONSTRUCTOR_PARAMETERS;
}

// Creates the class with its constructor and the methods that end a connection or a wait. The
// returned object is a handle to the registered class, so methods added through it later land on
// the same Python type.
PlainClientMethods defineClientClass(py::module_& m) {
    // The destructor ends a live session and waits for its threads, whose callbacks may be waiting
    // for the interpreter lock: the client gives the lock up itself while it is destroyed. The Python
    // callables it holds are shown to the garbage collector, so a client whose handler refers to it
    // is collected like any other cycle, and then ends as its destructor ends it.
    static const std::string description =
        clientDescription("Manages the connection to the QN4 and runs jobs on it.\n\n");
    PlainClientMethods client(m, "VorlanLink", collectedWith<VorlanLink>());
    client
        .construct(py::init([](const std::string& hostname, const std::string& port, unsigned flags,
                               const std::string& user, const std::string& password) {
                       // Creates a BoundLink but hands it over as a VorlanLink pointer, the type
                       // the class is registered with. The methods below therefore take a
                       // VorlanLink reference and reach the extra state through guardOf.
                       return std::unique_ptr<VorlanLink>(new BoundLink(hostname, port, flags, user, password));
                   }),
                   py::arg("hostname"), py::arg("port") = std::string("1994"), py::arg("flags") = 0u,
                   py::arg("http_user") = std::string(), py::arg("http_password") = std::string(), description.c_str())
        .hideArgumentValues("__init__", CONSTRUCTOR_ARGUMENTS)
        .def(
            "disconnect",
            [](VorlanLink& self) {
                ClientGuard& guard = guardOf(self);
                // Held through all three steps, so no other thread can install a status callback
                // or change a setting between the removal of the callback and the disconnect.
                ClientGuard::ConfigurationLock configuring(guard);
                // The script's status callback goes first, with the interpreter lock held; it is not
                // told of this disconnect.
                self.setConnectionStatusCallback({});
                // Comes after the client's own callback has been emptied, so the callable is not
                // let go while the client could still call it. It also has to precede clientCall,
                // as dropping a Python reference needs the interpreter lock.
                guard.holdStatusCallable(nullptr);
                // The disconnect waits for the session's threads. One of them may be inside a
                // Python callback, which must be able to get the interpreter lock before the wait
                // can end.
                clientCall(true, [&] { self.disconnect(); });
            },
            "Disconnects from the QN4.\n\n"
            "No job can be run afterwards; data already held in job objects stays valid and usable. The\n"
            "connection status callback is removed and must be set again before the next connect.\n")
        .def(
            "cancel_pending_operations",
            [](VorlanLink& self) {
                // Other Python threads run while the cancel is under way, among them the one whose
                // call is being ended. No configuration lock is taken here, unlike in disconnect,
                // so the cancel does not queue behind a thread that holds it.
                InterpreterRelease unlocked;
                self.cancelPendingOperations();
            },
            "Ends every call on this client that waits for the workstation (do_job, get_job_result_data,\n"
            "wait_for_job_to_finish, requests and downloads) with STOPPED_MANUALLY.\n\n"
            "Thread-safe: meant to be called from another thread while such a call blocks. The connection\n"
            "stays up and jobs already running on the workstation continue; the owner still calls\n"
            ":meth:`disconnect` from its own thread to close the connection.\n")
        .defStatic("get_library_revision", &VorlanLink::getLibraryVersion,
                   "The version of the client library, the same text as ``vorlan_link.__version__``.")
        .defStatic(
            "get_supported_protocol_version",
            [] { return static_cast<std::uint64_t>(VorlanLink::getSupportedProtocolVersion()); },
            "The protocol version of the client library.");
    return client;
}

// The two queries take no configuration lock, so they answer even while another thread is changing
// settings. Their answer is a snapshot: the connection may drop before the script acts on it.
void addConnectionStateMethods(PlainClientMethods& client) {
    client
        .def(
            "get_connection_status", [](const VorlanLink& self) { return self.getConnectionStatus(); },
            "The state of the connection.")
        .def(
            "is_connected", [](const VorlanLink& self) { return self.isConnected(); },
            "True while the client is connected.")
        .def(
            "set_request_timeout",
            [](VorlanLink& self, ClientTimeout timeout) {
                // ClientTimeout has already been converted from the timedelta or float when this
                // body runs, so an argument of another type fails before the lock is taken.
                ClientGuard::ConfigurationLock configuring(guardOf(self));
                self.setRequestTimeout(timeout.value);
            },
            "Sets how long a request waits for its reply; takes effect at once.\n\n"
            ":param timeout: the timeout, a timedelta or a float in seconds\n");
}

// Connects in two phases: startConnecting under the configuration lock, then finishConnecting
// without it. Failure comes back as an ErrorObject, not as an exception, and the same type stands
// for success.
void addConnectMethod(PlainClientMethods& client) {
    client.def(
        "connect",
        [](VorlanLink& self) {
            ClientGuard& guard = guardOf(self);
            // Held while the settings are read, not while the workstation answers: a disconnect
            // from another thread (or the exit's) ends the attempt instead of waiting for it.
            std::optional<ClientGuard::ConfigurationLock> configuring(std::in_place, guard);
            // The lambda captures configuring by reference. The optional is declared outside it,
            // so the lock is also released if startConnecting throws before the reset.
            return clientCall(true, [&] {
                // Yields either an attempt to be finished or the error that prevented it. Settings
                // changed after this step count for the next connect.
                std::expected<VorlanLink::ConnectAttempt, ErrorObject> started = guard.startConnecting();
                // Releases the lock for both outcomes, before the error test and the long wait. If
                // it were kept through finishConnecting, a disconnect from another thread would
                // block until the workstation had answered.
                configuring.reset();
                // An attempt that did not start ends here, so finishConnecting never sees an
                // expected that holds an error.
                if (!started) return std::move(started.error());
                // The attempt is moved in, so started must not be used after this.
                return guard.finishConnecting(std::move(*started));
            });
        },
        "Connects to the QN4.\n\n"
        "A disconnect from another thread, and the interpreter's exit, end a connect under way, which\n"
        "then returns CONNECTION_WAS_CLOSED.\n\n"
        ":returns: ErrorObject, false in a truth test on success\n");
}

// The setters share one pattern: take the configuration lock, then change the client. A connect
// starting on another thread thus sees a setting from before or after a change, not from the
// middle of it. Reading the last verification result is the exception and takes no configuration
// lock.
void addConfigurationMethods(PlainClientMethods& client) {
    client
        .def(
            "set_destination_host",
            [](VorlanLink& self, const std::string& hostname, const std::string& port,
               const std::string& interfaceName) {
                ClientGuard& guard = guardOf(self);
                ClientGuard::ConfigurationLock configuring(guard);
                self.setDestinationHost(hostname, port, interfaceName);
                // The guard receives the same three values as the client, under the same lock, so
                // no thread that takes it finds the two apart. Changing the destination in one
                // place alone would break that.
                guard.setDestination({hostname, port, interfaceName});
            },
            py::arg("hostname"), py::arg("port"), py::arg("interface_name") = std::string(),
            "Sets the destination of the next connect and of :meth:`id`.\n\n"
            ":param hostname: the IP address or host name of the QN4\n"
            ":param port: its port\n"
            ":param interface_name: the local network interface to leave through, as a\n"
            "    :class:`DiscoveredDevice` names it: reaches a workstation found behind the second of two\n"
            "    adapters on networks numbered alike (link-local 169.254/16 on each); empty (the default):\n"
            "    where the system's routes lead\n")
        .def(
            "set_http_authentication_info",
            [](VorlanLink& self, const std::string& user, const std::string& password) {
                // User and password are replaced in one locked step, so a connect cannot pair the
                // new user with the old password.
                ClientGuard::ConfigurationLock configuring(guardOf(self));
                self.setHttpAuthenticationInfo(user, password);
            },
            py::arg("http_user"), py::arg("http_password"),
            "Sets the user name and password of the next connect, from the workstation's settings.")
        .hideArgumentValues("set_http_authentication_info", AUTHENTICATION_ARGUMENTS)
        .def(
            "set_flag",
            [](VorlanLink& self, unsigned flag) {
                ClientGuard::ConfigurationLock configuring(guardOf(self));
                self.setFlag(flag);
            },
            py::arg("flag"), "Sets the bits of :class:`VorlanLinkConnectionFlags` for the next connect.")
        .def(
            "clear_flag",
            [](VorlanLink& self, unsigned flag) {
                ClientGuard::ConfigurationLock configuring(guardOf(self));
                self.clearFlag(flag);
            },
            py::arg("flag"), "Clears the bits of :class:`VorlanLinkConnectionFlags` for the next connect.")
        .def(
            "test_flag",
            [](VorlanLink& self, unsigned flag) {
                // Reading takes the lock too, so the answer does not fall in the middle of a
                // set_flag or clear_flag on another thread.
                ClientGuard::ConfigurationLock configuring(guardOf(self));
                return self.testFlag(flag);
            },
            py::arg("flag"), "True when every bit of the flag is set.")
        .def(
            "ssl_set_tls_configuration",
            [](VorlanLink& self, const TlsConfiguration& configuration) {
                // None is refused by none(false) before this point, so the reference is bound to a
                // real configuration.
                ClientGuard::ConfigurationLock configuring(guardOf(self));
                self.sslSetTlsConfiguration(configuration);
            },
            py::arg("tls_configuration").none(false),
            "Sets the TLS trust settings of the next connect with ``USE_SSL``; call it before connecting.\n\n"
            "They configure trusted CA files, CA certificates held in memory, pinned fingerprints and an\n"
            "optional host name to validate the certificate against.\n")
        .def(
            "ssl_get_last_verification_result",
            [](VorlanLink& self) {
                // A connect under way on another thread writes it when its attempt ends.
                return self.sslCopyLastVerificationResult();
            },
            "What the last connect learnt of the server's certificate chain, as a copy.");
}

}  // namespace vorlan_python
