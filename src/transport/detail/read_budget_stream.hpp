#pragma once

#include <algorithm>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/async_base.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

namespace detail {

// A stream layer that can cap the bytes read through it. The WebSocket layer reads the answer to
// its upgrade into a buffer without a maximum, and a chunk line of that answer has no length limit
// of its own: while the cap is set, nothing beyond it is ever read, and a read that finds it used
// up fails with `boost::asio::error::message_size`. Without a cap, reads and writes pass through.
template <class NextLayer>
class ReadBudgetStream {
public:
    using next_layer_type = NextLayer;
    using executor_type = boost::beast::executor_type<NextLayer>;

    template <class... Args>
    explicit ReadBudgetStream(Args&&... args) : next_(std::forward<Args>(args)...) {}

    executor_type get_executor() noexcept { return next_.get_executor(); }
    NextLayer& next_layer() noexcept { return next_; }
    const NextLayer& next_layer() const noexcept { return next_; }

    // From now on at most `bytes` more are read, until `lift`.
    void cap(std::size_t bytes) { left_ = bytes; }
    void lift() { left_.reset(); }
    // The cap is set and every byte of it has been read.
    bool usedUp() const { return left_ && *left_ == 0; }

    template <class MutableBufferSequence, class ReadToken>
    auto async_read_some(const MutableBufferSequence& buffers, ReadToken&& token) {
        return boost::asio::async_initiate<ReadToken, void(boost::system::error_code, std::size_t)>(
            [this](auto handler, const MutableBufferSequence& target) {
                if (!left_) {
                    next_.async_read_some(target, std::move(handler));
                    return;
                }
                CappedRead<MutableBufferSequence, std::decay_t<decltype(handler)>>(std::move(handler), *this, target);
            },
            token, buffers);
    }

    template <class ConstBufferSequence, class WriteToken>
    auto async_write_some(const ConstBufferSequence& buffers, WriteToken&& token) {
        return next_.async_write_some(buffers, std::forward<WriteToken>(token));
    }

    // The WebSocket layer's closing reaches the stream below, as it would without this layer.
    template <class TeardownHandler>
    friend void async_teardown(boost::beast::role_type role, ReadBudgetStream& stream, TeardownHandler&& handler) {
        using boost::beast::websocket::async_teardown;
        async_teardown(role, stream.next_, std::forward<TeardownHandler>(handler));
    }
    friend void teardown(boost::beast::role_type role, ReadBudgetStream& stream, boost::system::error_code& ec) {
        using boost::beast::websocket::teardown;
        teardown(role, stream.next_, ec);
    }

private:
    // The first buffer of `target` with room in it, cut to `most` bytes: a read may fill less than
    // it is given, and a single buffer is what every layer below takes as it is.
    template <class MutableBufferSequence>
    static boost::asio::mutable_buffer firstRoom(const MutableBufferSequence& target, std::size_t most) {
        for (auto it = boost::asio::buffer_sequence_begin(target); it != boost::asio::buffer_sequence_end(target);
             ++it) {
            const boost::asio::mutable_buffer room(*it);
            if (room.size() != 0) return boost::asio::buffer(room, most);
        }
        return {};
    }

    // One read of at most what the cap leaves; counted off when it completes. The base keeps the
    // handler's executor, allocator and cancellation slot, and never completes inside the call.
    template <class MutableBufferSequence, class Handler>
    class CappedRead : public boost::beast::async_base<Handler, executor_type> {
    public:
        CappedRead(Handler&& handler, ReadBudgetStream& stream, const MutableBufferSequence& target)
            : boost::beast::async_base<Handler, executor_type>(std::move(handler), stream.get_executor()),
              stream_(stream) {
            if (*stream_.left_ == 0) {
                this->complete(false, boost::asio::error::message_size, std::size_t{0});
                return;
            }
            stream_.next_.async_read_some(firstRoom(target, *stream_.left_), std::move(*this));
        }

        void operator()(boost::system::error_code ec, std::size_t read) {
            if (stream_.left_) *stream_.left_ -= std::min(read, *stream_.left_);
            this->complete_now(ec, read);
        }

    private:
        ReadBudgetStream& stream_;
    };

    NextLayer next_;
    std::optional<std::size_t> left_;
};

}  // namespace detail
