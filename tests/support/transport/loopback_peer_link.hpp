/*
 * Carries one accepted stream from its HTTP upgrade request to the end of its WebSocket session.
 * `handleUpgrade` reads and records the request, then holds it open, floods it, refuses it or
 * completes the handshake, as the workstation's settings say. On success it builds a `PeerLink`,
 * publishes the connection and stays in the link's read loop until the connection ends. Reads turn
 * into events on the owning `PeerConnection`, while writes go through a queue drained by a
 * separate coroutine. The link's flags and queue have no lock, so its methods must not run at the
 * same time as its coroutines.
 */
#pragma once
// The server side of one WebSocket connection and the upgrade that opens it, for both kinds of
// stream. Included only by the two source files that instantiate it.

#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <exception>
#include <iostream>

#include "support/transport/loopback_workstation_impl.hpp"

namespace loopback_detail {

// One live WebSocket connection. Each of its coroutines holds a shared pointer to it, so the link
// outlasts any read or write in progress; it must therefore be created through `make_shared`.
template <class Stream>
class PeerLink : public PeerLinkBase, public std::enable_shared_from_this<PeerLink<Stream>> {
public:
    PeerLink(Stream stream, PeerConnection* owner, const LoopbackWorkstation::MessageHandler* handler)
        : ws(std::move(stream)), owner_(owner), handler_(handler), resumeSignal_(ws.get_executor()) {}

    // Starts a writer only when none is running, because a WebSocket stream allows one write at a
    // time. Items added meanwhile just join the queue and go out in order. After `goSilent` new
    // items are discarded.
    void enqueue(Outgoing outgoing) override {
        if (silent_) {
            return;
        }
        outgoing_.push_back(std::move(outgoing));
        if (!writing_) {
            writing_ = true;
            boost::asio::co_spawn(ws.get_executor(), writeLoop(this->shared_from_this()), boost::asio::detached);
        }
    }

    // Cuts the TCP connection without a WebSocket close frame, so the client sees a lost
    // connection and not an orderly close.
    void dropNow() override {
        boost::beast::error_code ignored;
        boost::beast::get_lowest_layer(ws).socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        boost::beast::get_lowest_layer(ws).close();
    }

    // Pausing takes effect before the next read: a read already waiting still delivers its
    // message. Resuming cancels the timer on which the read loop sleeps.
    void setReading(bool reading) override {
        reading_ = reading;
        if (reading) {
            resumeSignal_.cancel();
        }
    }

    void goSilent() override {
        silent_ = true;
        // A paused read loop has to be woken, or it would never notice the flag and start
        // swallowing.
        setReading(true);
    }

    // Counts what waits in the kernel's receive buffer, without bytes the stream has already taken
    // in. A failed query counts as 0.
    std::size_t unreadBytes() override {
        int bytes = 0;
        if (::ioctl(boost::beast::get_lowest_layer(ws).socket().native_handle(), FIONREAD, &bytes) != 0) return 0;
        return bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
    }

    static boost::asio::awaitable<void> readLoop(std::shared_ptr<PeerLink> self) {
        boost::beast::flat_buffer buffer;
        for (;;) {
            while (!self->reading_) {
                // A timer that never expires serves as a wake-up signal. The loop tests the flag
                // again after each wake-up, so pausing again in the meantime is respected.
                self->resumeSignal_.expires_at(boost::asio::steady_timer::time_point::max());
                co_await self->resumeSignal_.async_wait(withErrorCode);
            }
            if (self->silent_) {
                co_await swallow(self);
                co_return;
            }
            auto [error, size] = co_await self->ws.async_read(buffer, withErrorCode);
            if (error) {
                // An orderly close arrives as an error too; its event carries the code from the
                // client's close frame.
                if (error == boost::beast::websocket::error::closed) {
                    self->owner_->record(PeerEvent{PeerEventKind::CLOSED, {}, self->ws.reason().code});
                } else if (error == boost::beast::websocket::error::bad_frame_payload) {
                    // The WebSocket layer checks each text message for UTF-8 and has closed the
                    // connection with 1007 at one that is not.
                    self->owner_->record(PeerEvent{PeerEventKind::REFUSED, error.message(),
                                                   boost::beast::websocket::close_code::bad_payload});
                } else {
                    self->owner_->record(PeerEvent{PeerEventKind::LOST, error.message(), 0});
                }
                co_return;
            }
            PeerEvent event{self->ws.got_binary() ? PeerEventKind::BINARY : PeerEventKind::TEXT,
                            boost::beast::buffers_to_string(buffer.data()), 0};
            // Each read appends to the buffer, so without this the next event would begin with the
            // previous message.
            buffer.consume(buffer.size());
            self->owner_->record(event);
            // Looked up through the pointer at each message, so the handler in place at that
            // moment is the one called. It runs after the event is recorded, and an exception from
            // it is logged and does not end the connection.
            if (*self->handler_) {
                try {
                    (*self->handler_)(*self->owner_, event);
                } catch (const std::exception& e) {
                    std::cerr << "loopback workstation: message handler threw: " << e.what() << '\n';
                }
            }
        }
    }

    boost::beast::websocket::stream<Stream> ws;

private:
    // Below the WebSocket layer, so that nothing answers a ping; the client's writes never stall.
    static boost::asio::awaitable<void> swallow(std::shared_ptr<PeerLink> self) {
        std::array<char, 16 * 1024> sink;
        for (;;) {
            auto [error, size] =
                co_await self->ws.next_layer().async_read_some(boost::asio::buffer(sink), withErrorCode);
            if (error) {
                // Any end of the stream is recorded as LOST here, since close frames are no longer
                // interpreted.
                self->owner_->record(PeerEvent{PeerEventKind::LOST, error.message(), 0});
                co_return;
            }
            self->owner_->countSwallowed(size);
        }
    }

    static boost::asio::awaitable<void> writeLoop(std::shared_ptr<PeerLink> self) {
        while (!self->outgoing_.empty()) {
            // Moved out of the queue first: the payload must stay put while the write is
            // suspended, and `enqueue` may change the queue in that time.
            Outgoing item = std::move(self->outgoing_.front());
            self->outgoing_.pop_front();
            if (item.kind == Outgoing::Kind::CLOSE) {
                co_await self->ws.async_close(boost::beast::websocket::close_reason(item.closeCode), withErrorCode);
                continue;
            }
            if (item.kind == Outgoing::Kind::FRAMES) {
                // Written beneath the WebSocket layer, which adds no header or masking, so the
                // payload must already be complete frames. The promise is fulfilled once all of
                // its bytes are written.
                auto [error, written] = co_await boost::asio::async_write(
                    self->ws.next_layer(), boost::asio::buffer(item.payload), withErrorCode);
                if (error) {
                    self->outgoing_.clear();
                    break;
                }
                item.written->set_value();
                continue;
            }
            self->ws.binary(item.binary);
            if (item.fragment > 0) {
                const std::string& payload = item.payload;
                // Sends one message as several frames, with the final flag on the last. Ten bytes
                // with a fragment size of 4 go out as 4, 4 and 2, and the last is recognised by 8
                // + 2 == 10. An empty payload sends no frame.
                for (std::size_t offset = 0; offset < payload.size(); offset += item.fragment) {
                    const std::size_t length = std::min(item.fragment, payload.size() - offset);
                    const bool last = offset + length == payload.size();
                    auto [error, written] = co_await self->ws.async_write_some(
                        last, boost::asio::buffer(payload.data() + offset, length), withErrorCode);
                    if (error) {
                        // The break leaves only the inner loop; emptying the queue is what ends
                        // the outer one.
                        self->outgoing_.clear();
                        break;
                    }
                }
                continue;
            }
            for (std::size_t i = 0; i < item.count; ++i) {
                auto [error, written] = co_await self->ws.async_write(boost::asio::buffer(item.payload), withErrorCode);
                if (error) {
                    self->outgoing_.clear();
                    break;
                }
            }
        }
        // Nothing suspends between finding the queue empty and clearing the flag, so an item
        // queued later starts a new writer.
        self->writing_ = false;
    }

    PeerConnection* owner_;
    const LoopbackWorkstation::MessageHandler* handler_;
    boost::asio::steady_timer resumeSignal_;
    std::deque<Outgoing> outgoing_;
    bool writing_ = false;
    bool reading_ = true;
    bool silent_ = false;
};

template <class Stream>
boost::asio::awaitable<void> handleUpgrade(LoopbackWorkstation::Impl& impl, Stream stream, std::string serverName) {
    boost::beast::flat_buffer buffer;
    boost::beast::http::request<boost::beast::http::string_body> request;
    boost::beast::get_lowest_layer(stream).expires_after(PEER_STEP_LIMIT);
    auto [readError, size] = co_await boost::beast::http::async_read(stream, buffer, request, withErrorCode);
    if (readError) {
        co_return;
    }
    // A deadline left in place would run on into the later stages, which set their own limits.
    boost::beast::get_lowest_layer(stream).expires_never();

    UpgradeRequest record;
    record.method = std::string(request.method_string());
    record.target = std::string(request.target());
    for (const auto& field : request) {
        record.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    record.serverName = std::move(serverName);
    LoopbackWorkstation::UpgradePolicy decide;
    AnswerMode answerMode;
    {
        std::lock_guard lock(impl.mutex);
        impl.upgradeRequests.push_back(record);
        // Copied under the lock and called after it is released, so a policy may take its time or
        // use the workstation itself.
        decide = impl.policy;
        answerMode = impl.mode;
    }
    impl.changed.notify_all();

    if (answerMode == AnswerMode::SILENT_AFTER_REQUEST) {
        // The stream belongs to this coroutine, so the client's connection stays open, unanswered,
        // until this wait ends.
        co_await impl.heldOpen.async_wait(withErrorCode);
        co_return;
    }
    if (answerMode == AnswerMode::FLOOD_AFTER_REQUEST) {
        std::string head;
        std::string filler;
        std::uint64_t cap = 0;
        {
            // The settings are copied because the mutex must not stay locked while the coroutine
            // is suspended in a write.
            std::lock_guard lock(impl.mutex);
            head = impl.flood.head;
            filler = impl.flood.filler;
            cap = impl.flood.cap;
        }
        // A client that stops reading without closing would hold a write for ever.
        boost::beast::get_lowest_layer(stream).expires_after(PEER_STEP_LIMIT);
        std::uint64_t sent = 0;
        auto [headError, headSize] =
            co_await boost::asio::async_write(stream, boost::asio::buffer(head), withErrorCode);
        (void)headSize;
        while (!headError && sent < cap && !filler.empty()) {
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(filler.size(), cap - sent));
            auto [error, written] =
                co_await boost::asio::async_write(stream, boost::asio::buffer(filler.data(), piece), withErrorCode);
            // A partly failed write still adds the bytes it got out. The deadline above was set
            // once, so it covers the whole flood and not each piece.
            sent += written;
            if (error) break;
        }
        {
            std::lock_guard lock(impl.mutex);
            if (!impl.flood.sent) impl.flood.sent = sent;
        }
        impl.changed.notify_all();
        co_return;
    }
    // Without a policy every request is accepted. A policy's 403 is sent as it is, while 101 for a
    // request that is no WebSocket upgrade becomes 400.
    const int status = decide ? decide(record) : 101;
    if (status != 101 || !boost::beast::websocket::is_upgrade(request)) {
        boost::beast::http::response<boost::beast::http::string_body> response{
            static_cast<boost::beast::http::status>(status == 101 ? 400 : status), request.version()};
        response.set(boost::beast::http::field::connection, "close");
        response.body() = "refused by the loopback workstation";
        response.prepare_payload();
        co_await boost::beast::http::async_write(stream, response, withErrorCode);
        boost::beast::error_code ignored;
        boost::beast::get_lowest_layer(stream).socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
        co_return;
    }

    auto connection = std::make_shared<PeerConnection>(record, impl.gate, impl.options.recordEvents);
    auto link = std::make_shared<PeerLink<Stream>>(std::move(stream), connection.get(), &impl.handler);
    // Limits the handshake and the close, but lets an open connection idle for any time and sends
    // no keep-alive pings.
    link->ws.set_option(boost::beast::websocket::stream_base::timeout{
        PEER_STEP_LIMIT, boost::beast::websocket::stream_base::none(), false});
    link->ws.read_message_max(0);  // no limit: benchmarks push large messages
    // Called from within reads, so a ping is recorded only while the read loop is reading. The raw
    // pointer holds because `connection` lives in this coroutine until reading ends.
    link->ws.control_callback(
        [owner = connection.get()](boost::beast::websocket::frame_type kind, boost::beast::string_view payload) {
            if (kind == boost::beast::websocket::frame_type::ping) {
                owner->record(PeerEvent{PeerEventKind::PING, std::string(payload), 0});
            }
        });
    // The request has already been taken off the stream, so it is passed in; otherwise the
    // handshake would wait for a second one.
    auto [acceptError] = co_await link->ws.async_accept(request, withErrorCode);
    if (acceptError) {
        co_return;
    }
    // Attached before the connection is published, so whoever finds it in the lists can already
    // send through it. A failed handshake never gets that far.
    connection->attach(link);
    {
        std::lock_guard lock(impl.mutex);
        impl.connections.push_back(connection);
        impl.pendingConnections.push_back(connection);
    }
    impl.changed.notify_all();
    // Named first: GCC 12 mishandles arguments of an awaited coroutine made inside the co_await.
    auto reading = PeerLink<Stream>::readLoop(link);
    co_await std::move(reading);
}

}  // namespace loopback_detail
