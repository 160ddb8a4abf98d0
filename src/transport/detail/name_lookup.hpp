#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "json_common/logging/error_object.hpp"

#include "threads/thread_start.hpp"

// One system name lookup (host and service to TCP endpoints) on a thread of its own, which its
// caller can give up at any moment without waiting for it.
//
// Asio's own asynchronous resolver cannot be given up: it asks the system on a thread of the I/O
// context, and destroying the context joins that thread, so whoever tears the context down waits
// for getaddrinfo, which against a name server that does not answer takes many seconds. Here the
// lookup holds nothing of the caller's context once it is given up; a thread still asking the
// system then goes to AbandonedLookups and ends when the system answers.
class NameLookup {
public:
    using Results = boost::asio::ip::tcp::resolver::results_type;
    using Handler = std::function<void(const boost::system::error_code&, Results)>;
    using Executor = boost::asio::io_context::executor_type;

    NameLookup() = default;
    NameLookup(const NameLookup&) = delete;
    NameLookup& operator=(const NameLookup&) = delete;
    // Gives the lookup up (see giveUp).
    ~NameLookup();

    // Starts looking up `host` and `service`. When the system answers, `handler` is posted to
    // `executor` with the outcome, unless the lookup was given up before. Once per object.
    std::expected<void, ThreadStart::Refusal> start(std::string host, std::string service, Executor executor,
                                                    Handler handler);
    // Why `start` refused to look the name up, when it did: a host or port text with a control
    // character (HostText), or too many lookups stuck (AbandonedLookups). The handler is told a
    // failed lookup all the same; this is what the caller's error value says.
    const std::optional<ErrorObject>& refusal() const noexcept;

    // From now on the handler is never posted; returns without waiting for the system. The thread
    // is joined here when it has answered already (it has nothing left to wait for), and handed to
    // AbandonedLookups otherwise. The executor's context must still exist while this runs. Doing
    // nothing when nothing was started or the lookup was given up before.
    void giveUp();

private:
    struct Shared;
    static void lookUp(const std::shared_ptr<Shared>& shared, const std::string& host, const std::string& service);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    std::optional<ErrorObject> refusal_;
};
