#include "transport/detail/worker_io_context.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "cpp/transport/session_probe.hpp"
#include "support/transport/loopback_workstation.hpp"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using Websocket = websocket::stream<beast::tcp_stream>;
using transport_test::WAIT;

constexpr auto withErrorCode = net::as_tuple(net::use_awaitable);

net::awaitable<void> write(Websocket& ws, const std::string& message) {
    co_await ws.async_write(net::buffer(message), withErrorCode);
}

// `alive` lives exactly as long as the coroutine's frame.
net::awaitable<void> close(Websocket& ws, std::shared_ptr<int> alive) {
    co_await ws.async_close(websocket::close_code::normal, withErrorCode);
    alive.reset();
}

void reportFailure(std::exception_ptr e) {
    if (e) ADD_FAILURE() << "a coroutine ended by an exception";
}

}  // namespace

// The worker's loop is stopped while a close waits behind a write that the workstation does not
// read: released before the stream goes, the waiting close is destroyed with everything it holds,
// although the stream kept it inside itself and it never ran again.
TEST(WorkerIoContext, ReleasingBeforeTheStreamGoesEndsACloseLeftWaitingBehindAStalledWrite) {
    LoopbackWorkstation peer;
    peer.setMessageHandler([](PeerConnection& connection, const PeerEvent& event) {
        if (event.payload != "sync") return;
        connection.sendText("ack");
        connection.stopReading();
    });
    const std::string stalling(32 * 1024 * 1024, 'x');
    WorkerIoContext io(1);
    auto ws = std::make_unique<Websocket>(io);
    ws->next_layer().connect(net::ip::tcp::endpoint(net::ip::make_address(peer.address()), peer.portNumber()));
    ws->handshake(peer.address(), "/");
    std::shared_ptr<PeerConnection> connection = peer.waitForConnection(WAIT);
    ASSERT_NE(connection, nullptr);
    ws->write(net::buffer(std::string("sync")));
    beast::flat_buffer ack;
    ws->read(ack);
    ASSERT_EQ(beast::buffers_to_string(ack.data()), "ack");

    auto alive = std::make_shared<int>(0);
    const std::weak_ptr<int> closeFrame = alive;
    net::co_spawn(io, write(*ws, stalling), reportFailure);
    net::co_spawn(io, close(*ws, std::move(alive)), reportFailure);
    std::thread worker([&] { io.run(); });
    // Bytes reaching the workstation mean the write has begun, and the close, started after it,
    // waits for it.
    const bool stalled = connection->waitForUnreadBytes(WAIT);
    net::post(io, [&] { io.stop(); });
    worker.join();
    ASSERT_TRUE(stalled);
    ASSERT_FALSE(closeFrame.expired());

    io.releaseWaitingOperations();
    EXPECT_TRUE(closeFrame.expired());
    ws.reset();
    EXPECT_TRUE(transport_test::nothingLeaked());
}
