/*
 * Runs a scripted WebSocket server on one I/O thread and gives other threads blocking calls to
 * steer and watch it. A connection passes from acceptLoop() through serve() to the plain or TLS
 * handler. Results come back through queues and counters that are changed under a mutex and
 * announced on a condition variable. Commands go the other way through onLink(), which hands them
 * to the I/O thread only while the gate is open. stop() closes the gate, joins the thread and then
 * releases the links, so a PeerConnection may outlive its workstation. NonAcceptingListener stands
 * apart and runs no thread.
 */
#include "support/transport/loopback_workstation.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <cctype>
#include <cstdint>
#include <future>
#include <iostream>
#include <string_view>
#include <thread>

#include "support/transport/loopback_workstation_impl.hpp"

namespace net = boost::asio;
namespace beast = boost::beast;
using net::ip::tcp;

namespace {

// The sizes are compared first because std::equal takes its length from a alone and would read
// past the end of a shorter b. The casts are needed because std::tolower is undefined for negative
// char values.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// Returns a copy of the first match in sending order. Use count() to find out whether a header was
// sent more than once.
std::optional<std::string> UpgradeRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::size_t UpgradeRequest::count(std::string_view name) const {
    return static_cast<std::size_t>(std::count_if(headers.begin(), headers.end(),
                                                  [&](const auto& header) { return sameName(header.first, name); }));
}

using loopback_detail::AnswerMode;
using loopback_detail::Gate;
using loopback_detail::Outgoing;
using loopback_detail::withErrorCode;

PeerConnection::PeerConnection(UpgradeRequest request, std::shared_ptr<Gate> gate, bool recordEvents)
    : request_(std::move(request)), gate_(std::move(gate)), recordEvents_(recordEvents) {}

// Until a link is attached, onLink() finds none and silently drops the action.
void PeerConnection::attach(std::shared_ptr<loopback_detail::PeerLinkBase> link) {
    std::lock_guard lock(mutex_);
    link_ = std::move(link);
}

void PeerConnection::detach() {
    // Declared outside the locked scope so that, if this was the last reference, the link is
    // destroyed after mutex_ is released.
    std::shared_ptr<loopback_detail::PeerLinkBase> link;
    {
        std::lock_guard lock(mutex_);
        link = std::move(link_);
    }
}

// Takes in one event and wakes the waiting calls. Counting and keeping are separate: with
// recordEvents_ off, a text message still raises messages_ but never reaches events_, so
// waitForMessages() works while nextEvent() doesn't see it. Pings and the ending events are kept
// either way.
void PeerConnection::record(PeerEvent event) {
    {
        std::lock_guard lock(mutex_);
        if (event.kind == PeerEventKind::TEXT || event.kind == PeerEventKind::BINARY) {
            ++messages_;
        }
        if (event.kind == PeerEventKind::CLOSED || event.kind == PeerEventKind::LOST ||
            event.kind == PeerEventKind::REFUSED) {
            ended_ = true;
        }
        // Worked out before the push, which moves the event away.
        const bool isMessage = event.kind == PeerEventKind::TEXT || event.kind == PeerEventKind::BINARY;
        if (recordEvents_ || !isMessage) {
            events_.push_back(std::move(event));
        }
    }
    // Notifies all waiters, since threads with different conditions (an event, a message count,
    // the end) share this one variable.
    changed_.notify_all();
}

// Runs the action on the I/O thread with the current link, or destroys it unrun when there is no
// link or the gate is closed. Callers that wait for an answer must allow for that. On the I/O
// thread the action runs inside this call with the gate's mutex held, so it must not call onLink()
// or stop() itself.
template <class Action>
void PeerConnection::onLink(Action action) {
    std::shared_ptr<loopback_detail::PeerLinkBase> link;
    {
        std::lock_guard lock(mutex_);
        // The copy keeps the link alive until the action has run, even if detach() comes in
        // between. It also lets mutex_ go before the gate's mutex is taken, so the two are never
        // held together here.
        link = link_;
    }
    if (!link) {
        return;
    }
    // Held across both the check and the dispatch, so stop() can't close the gate in between and
    // gate_->io still points to a live context.
    std::lock_guard lock(gate_->mutex);
    if (gate_->open) {
        // dispatch: from the message handler (the I/O thread) the action takes effect at once.
        net::dispatch(*gate_->io, [link, action = std::move(action)]() mutable { action(*link); });
    }
}

void PeerConnection::sendText(std::string message) {
    sendRepeated(std::move(message), false, 1);
}

void PeerConnection::sendBinary(std::string message) {
    sendRepeated(std::move(message), true, 1);
}

// The payload is stored once along with its count, so a large repeat costs no more memory here
// than a single message.
void PeerConnection::sendRepeated(std::string message, bool binary, std::size_t count) {
    onLink([outgoing = Outgoing{Outgoing::Kind::MESSAGE, binary, std::move(message), count, 1000}](
               loopback_detail::PeerLinkBase& link) mutable { link.enqueue(std::move(outgoing)); });
}

void PeerConnection::sendFragmented(std::string message, bool binary, std::size_t fragment) {
    Outgoing outgoing{Outgoing::Kind::MESSAGE, binary, std::move(message), 1, 1000};
    // In Outgoing a fragment of 0 means one unsplit frame, so a request for 0 is raised to 1 to
    // keep the message fragmented.
    outgoing.fragment = std::max<std::size_t>(fragment, 1);
    onLink([outgoing = std::move(outgoing)](loopback_detail::PeerLinkBase& link) mutable {
        link.enqueue(std::move(outgoing));
    });
}

// Goes through the same queue as the messages, which is what keeps it behind those sent earlier.
void PeerConnection::close(std::uint16_t code) {
    onLink([code](loopback_detail::PeerLinkBase& link) {
        link.enqueue(Outgoing{Outgoing::Kind::CLOSE, false, {}, 0, code});
    });
}

namespace {

// One unmasked frame, as a server sends it.
void appendFrame(std::string& frames, unsigned char opcode, std::string_view payload) {
    // The top bit marks the last frame of a message: text (0x1) gives 0x81 and close (0x8) gives
    // 0x88.
    frames.push_back(static_cast<char>(0x80 | opcode));  // final
    const std::size_t length = payload.size();
    // The length takes the shortest of three forms. Up to 125 it is the byte itself; 126 announces
    // two length bytes and 127 announces eight, both high byte first. A payload of 300 bytes
    // (0x012c) is written as 126, 0x01, 0x2c.
    if (length < 126) {
        frames.push_back(static_cast<char>(length));
    } else if (length <= 0xffff) {
        frames.push_back(static_cast<char>(126));
        frames.push_back(static_cast<char>(length >> 8));
        frames.push_back(static_cast<char>(length & 0xff));
    } else {
        frames.push_back(static_cast<char>(127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            frames.push_back(static_cast<char>((static_cast<std::uint64_t>(length) >> shift) & 0xff));
        }
    }
    frames.append(payload);
}

}  // namespace

// Builds both frames by hand into one payload, so they can't be split into separate writes by the
// message queue. A false result after the timeout doesn't take the frames back: they may still be
// written later.
bool PeerConnection::sendTextAndCloseTogether(std::string message, std::uint16_t code,
                                              std::chrono::milliseconds timeout) {
    Outgoing outgoing{Outgoing::Kind::FRAMES, false, {}, 1, code};
    appendFrame(outgoing.payload, 0x1, message);
    // The close code travels high byte first: 1000 is 0x03e8, so the close frame is 0x88 0x02 0x03
    // 0xe8.
    const char closeCode[] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
    appendFrame(outgoing.payload, 0x8, std::string_view(closeCode, sizeof closeCode));
    outgoing.written = std::make_shared<std::promise<void>>();
    std::future<void> written = outgoing.written->get_future();
    // Moving is essential here. It leaves this function without a reference to the promise, so if
    // the action is dropped the promise is destroyed and the future reports a broken promise at
    // once instead of waiting out the timeout.
    onLink([outgoing = std::move(outgoing)](loopback_detail::PeerLinkBase& link) mutable {
        link.enqueue(std::move(outgoing));
    });
    if (written.wait_for(timeout) != std::future_status::ready) return false;
    try {
        written.get();
        return true;
    } catch (const std::future_error&) {
        return false;  // dropped unwritten: the connection or the workstation is gone
    }
}

void PeerConnection::drop() {
    onLink([](loopback_detail::PeerLinkBase& link) { link.dropNow(); });
}

void PeerConnection::stopReading() {
    onLink([](loopback_detail::PeerLinkBase& link) { link.setReading(false); });
}

void PeerConnection::resumeReading() {
    onLink([](loopback_detail::PeerLinkBase& link) { link.setReading(true); });
}

void PeerConnection::goSilent() {
    onLink([](loopback_detail::PeerLinkBase& link) { link.goSilent(); });
}

// Polls, because nothing announces bytes that arrive while reading is paused. Each round puts one
// question to the I/O thread, and an answer of 0 leads to another round until the deadline.
bool PeerConnection::waitForUnreadBytes(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        // Asked on the I/O thread, which owns the socket.
        auto asked = std::make_shared<std::promise<std::size_t>>();
        std::future<std::size_t> answer = asked->get_future();
        onLink([asked](loopback_detail::PeerLinkBase& link) { asked->set_value(link.unreadBytes()); });
        if (answer.wait_until(deadline) != std::future_status::ready) return false;
        try {
            if (answer.get() > 0) return true;
        } catch (const std::future_error&) {
            return false;  // the connection or the workstation is gone
        }
        std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// Removes the event it returns, so each event goes to one caller only. A timeout of 0 still
// returns an event that is already queued.
std::optional<PeerEvent> PeerConnection::nextEvent(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return !events_.empty(); })) {
        return std::nullopt;
    }
    PeerEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
}

// Events of other kinds are discarded and can't be fetched afterwards, so wait for kinds in the
// order they are expected.
std::optional<PeerEvent> PeerConnection::waitFor(PeerEventKind kind, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // All rounds share one deadline: with a timeout of 100 ms and an unwanted event after 30
        // ms, the next round waits about 70 ms.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) {
            return std::nullopt;
        }
        auto event = nextEvent(left);
        if (!event) {
            return std::nullopt;
        }
        if (event->kind == kind) {
            return event;
        }
    }
}

// Doesn't notify changed_, so a test that waits for a certain amount has to poll bytesSwallowed().
void PeerConnection::countSwallowed(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    swallowed_ += bytes;
}

std::size_t PeerConnection::bytesSwallowed() const {
    std::lock_guard lock(mutex_);
    return swallowed_;
}

std::size_t PeerConnection::messagesReceived() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

// The count is a total since the connection began, not since the last call. If the connection ends
// short of it, this still waits out the timeout.
bool PeerConnection::waitForMessages(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return messages_ >= count; });
}

bool PeerConnection::waitUntilEnded(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return ended_; });
}

// Opens the listener before the I/O thread starts, so clients can connect as soon as the
// constructor returns. A malformed address or unusable certificate throws before there is a thread
// to join.
LoopbackWorkstation::Impl::Impl(Options options)
    : options(std::move(options)), acceptor(io), gate(std::make_shared<Gate>()), heldOpen(io) {
    gate->io = &io;
    // this-> is needed: the bare name is the constructor's parameter, which has already been moved
    // from.
    const auto address = net::ip::make_address(this->options.address);
    acceptor.open(address.is_v6() ? tcp::v6() : tcp::v4());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    // Port 0 lets the system choose a free port, which is read back below once the socket is
    // bound.
    acceptor.bind(tcp::endpoint(address, 0));
    acceptor.listen();
    port = acceptor.local_endpoint().port();
    if (this->options.tls) {
        tlsContext = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
        tlsContext->use_certificate_chain(net::buffer(this->options.tls->certificateChainPem));
        tlsContext->use_private_key(net::buffer(this->options.tls->privateKeyPem), net::ssl::context::pem);
    }
    // A wait on this timer doesn't run out by itself; it ends when the timer is cancelled.
    heldOpen.expires_at(net::steady_timer::time_point::max());
    // Spawned before the thread starts, because run() returns at once when the context has no
    // work.
    net::co_spawn(io, acceptLoop(), net::detached);
    thread = std::thread([this] { io.run(); });
}

net::awaitable<void> LoopbackWorkstation::Impl::acceptLoop() {
    for (;;) {
        auto [error, socket] = co_await acceptor.async_accept(withErrorCode);
        if (error) {
            // A closed acceptor ends the loop. Other errors concern a single attempt, so the loop
            // goes on to the next client.
            if (!acceptor.is_open()) {
                co_return;
            }
            continue;
        }
        {
            std::lock_guard lock(mutex);
            ++tcpAccepted;
        }
        changed.notify_all();
        // Runs on its own, so a client that stalls in its handshake doesn't hold up the next
        // accept.
        net::co_spawn(io, serve(std::move(socket)), net::detached);
    }
}

net::awaitable<void> LoopbackWorkstation::Impl::serve(tcp::socket socket) {
    AnswerMode answerMode;
    {
        std::lock_guard lock(mutex);
        // Copied under the lock because tests change the mode from their own threads. A connection
        // already past this point isn't moved into or out of SILENT_AFTER_ACCEPT by a later
        // change.
        answerMode = mode;
    }
    if (answerMode == AnswerMode::SILENT_AFTER_ACCEPT) {
        // Keeps the socket open. Letting it go out of scope would close it, and the client would
        // see an end instead of silence.
        silentSockets.push_back(std::move(socket));
        co_return;
    }
    // Named first: GCC 12 mishandles arguments of an awaited coroutine made inside the co_await.
    auto serving = tlsContext ? loopback_detail::serveTls(*this, std::move(socket))
                              : loopback_detail::servePlain(*this, std::move(socket));
    co_await std::move(serving);
}

// The first call does the work and later calls return at once, so an explicit stop() followed by
// the destructor is fine. It joins the I/O thread and therefore must not be called from the
// message handler.
void LoopbackWorkstation::Impl::stop() {
    {
        std::lock_guard lock(gate->mutex);
        if (!gate->open) {
            return;
        }
        // Comes first: from here on onLink() drops its actions, so none can reach the context
        // while it is shut down.
        gate->open = false;
    }
    net::post(io, [this] {
        beast::error_code ignored;
        acceptor.close(ignored);
        heldOpen.cancel();
    });
    // Makes run() return without waiting for open connections to finish. After the join no I/O
    // handler runs any more, so silentSockets can be cleared below without a lock.
    io.stop();
    if (thread.joinable()) {
        thread.join();
    }
    std::vector<std::shared_ptr<PeerConnection>> all;
    {
        std::lock_guard lock(mutex);
        all.swap(connections);
        pendingConnections.clear();
    }
    for (auto& connection : all) {
        // Tests may still hold these connections. Their links belong to io and have to be released
        // before it is destroyed.
        connection->detach();
    }
    silentSockets.clear();
}

LoopbackWorkstation::LoopbackWorkstation() : LoopbackWorkstation(Options{}) {}

LoopbackWorkstation::LoopbackWorkstation(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// Needed before impl_ goes, since destroying a std::thread that is still joinable terminates the
// program.
LoopbackWorkstation::~LoopbackWorkstation() {
    stop();
}

const std::string& LoopbackWorkstation::address() const {
    return impl_->options.address;
}

std::uint16_t LoopbackWorkstation::portNumber() const {
    return impl_->port;
}

std::string LoopbackWorkstation::port() const {
    return std::to_string(impl_->port);
}

// Returns to the state a new workstation starts in: POLICY mode with no policy set.
void LoopbackWorkstation::acceptUpgrades() {
    std::lock_guard lock(impl_->mutex);
    impl_->mode = AnswerMode::POLICY;
    impl_->policy = nullptr;
}

void LoopbackWorkstation::refuseUpgradesWith(int httpStatus) {
    setUpgradePolicy([httpStatus](const UpgradeRequest&) { return httpStatus; });
}

void LoopbackWorkstation::setUpgradePolicy(UpgradePolicy policy) {
    std::lock_guard lock(impl_->mutex);
    impl_->mode = AnswerMode::POLICY;
    impl_->policy = std::move(policy);
}

void LoopbackWorkstation::staySilentAfterAccept() {
    std::lock_guard lock(impl_->mutex);
    impl_->mode = AnswerMode::SILENT_AFTER_ACCEPT;
}

void LoopbackWorkstation::staySilentAfterUpgradeRequest() {
    std::lock_guard lock(impl_->mutex);
    impl_->mode = AnswerMode::SILENT_AFTER_REQUEST;
}

// Waits until the I/O thread has taken over the handler, which is why the lambda may capture the
// local variables by reference. After stop() it does nothing.
void LoopbackWorkstation::setMessageHandler(MessageHandler handler) {
    {
        std::lock_guard lock(impl_->gate->mutex);
        if (!impl_->gate->open) {
            return;
        }
    }
    // The I/O thread reads the handler; hand it over there (so not from inside a handler).
    std::promise<void> done;
    net::post(impl_->io, [&] {
        impl_->handler = std::move(handler);
        done.set_value();
    });
    done.get_future().wait();
}

void LoopbackWorkstation::floodAfterUpgradeRequest(std::string head, std::string filler, std::uint64_t cap) {
    std::lock_guard lock(impl_->mutex);
    impl_->mode = AnswerMode::FLOOD_AFTER_REQUEST;
    // Replaces the whole record, including an earlier result, so floodSent() waits for the new
    // flood.
    impl_->flood = loopback_detail::Flood{std::move(head), std::move(filler), cap, std::nullopt};
}

std::optional<std::uint64_t> LoopbackWorkstation::floodSent(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    // The result of the wait can be ignored: after a timeout sent is still empty and is returned
    // as such.
    impl_->changed.wait_for(lock, timeout, [&] { return impl_->flood.sent.has_value(); });
    return impl_->flood.sent;
}

// Hands out each request once. The queue is separate from that of waitForConnection(), so taking a
// request doesn't use up its connection.
std::optional<UpgradeRequest> LoopbackWorkstation::waitForUpgradeRequest(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    if (!impl_->changed.wait_for(lock, timeout, [&] { return !impl_->upgradeRequests.empty(); })) {
        return std::nullopt;
    }
    UpgradeRequest request = std::move(impl_->upgradeRequests.front());
    impl_->upgradeRequests.pop_front();
    return request;
}

std::shared_ptr<PeerConnection> LoopbackWorkstation::waitForConnection(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    if (!impl_->changed.wait_for(lock, timeout, [&] { return !impl_->pendingConnections.empty(); })) {
        return nullptr;
    }
    auto connection = impl_->pendingConnections.front();
    impl_->pendingConnections.pop_front();
    return connection;
}

std::size_t LoopbackWorkstation::acceptedTcpConnections() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->tcpAccepted;
}

// Counts every accept since the start, including connections that later fail TLS or are refused.
// To wait for one more, pass acceptedTcpConnections() plus one.
bool LoopbackWorkstation::waitForTcpConnections(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->tcpAccepted >= count; });
}

void LoopbackWorkstation::stop() {
    impl_->stop();
}

struct NonAcceptingListener::Impl {
    Impl() : acceptor(io) {
        const tcp::endpoint loopback(net::ip::make_address_v4("127.0.0.1"), 0);
        acceptor.open(tcp::v4());
        acceptor.bind(loopback);
        // A backlog of 0 holds one finished handshake; the fillers take it, so the kernel drops
        // every later SYN and the connecting side waits.
        acceptor.listen(0);
        // The socket layer's own connect would wait for a filler the queue no longer takes, so
        // the fillers connect without waiting.
        const tcp::endpoint target = acceptor.local_endpoint();
        for (int i = 0; i < 3; ++i) {
            tcp::socket filler(io);
            filler.open(tcp::v4());
            // Also makes the raw connect below return at once with the handshake still under way.
            // Its result is ignored, as not every filler is expected to get through.
            filler.native_non_blocking(true);
            ::connect(filler.native_handle(), target.data(), static_cast<socklen_t>(target.size()));
            // The fillers must stay open for as long as the listener, since they are what occupies
            // its queue.
            fillers.push_back(std::move(filler));
        }
    }

    // Never run: the sockets need a context to be constructed. It is declared first so that it is
    // destroyed after them.
    net::io_context io;
    tcp::acceptor acceptor;
    std::vector<tcp::socket> fillers;
};

NonAcceptingListener::NonAcceptingListener() : impl_(std::make_unique<Impl>()) {}

// Defined here because the header only declares Impl, and unique_ptr needs the complete type to
// delete it.
NonAcceptingListener::~NonAcceptingListener() = default;

std::string NonAcceptingListener::port() const {
    return std::to_string(impl_->acceptor.local_endpoint().port());
}
