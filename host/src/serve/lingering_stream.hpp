#pragma once

// The bridge's TCP stream; only serve/ includes this.
#include <array>
#include <chrono>
#include <memory>

#include <boost/asio/compose.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>

namespace vexlor {

// How long a connection being closed keeps reading, and dropping, what its peer still sends, so
// that the close frame reaches the peer: closing a socket with bytes unread makes the kernel reset
// the connection, and the peer may lose the frame (a browser then reads 1006 instead of the code).
inline constexpr std::chrono::seconds close_linger{5};

class LingeringStream : public boost::beast::tcp_stream {
public:
    using boost::beast::tcp_stream::tcp_stream;
};

namespace linger_detail {

struct Linger {
    LingeringStream& stream;
    boost::beast::role_type role;
    std::unique_ptr<std::array<char, 65536>> dropped = std::make_unique<std::array<char, 65536>>();
    bool started = false;

    template <class Self>
    void operator()(Self& self, boost::beast::error_code ec = {}, std::size_t = 0) {
        namespace net = boost::asio;
        if (!started) {
            started = true;
            // The server ends the TCP connection first: its end of sending follows the close frame.
            boost::beast::error_code ignored;
            if (role == boost::beast::role_type::server)
                stream.socket().shutdown(net::socket_base::shutdown_send, ignored);
            stream.expires_after(close_linger);
        } else if (ec) {
            stream.close();
            // The peer is done, or was given long enough: the connection is closed either way.
            if (ec == net::error::eof || ec == boost::beast::error::timeout) ec = {};
            self.complete(ec);
            return;
        }
        stream.async_read_some(net::buffer(*dropped), std::move(self));
    }
};

}  // namespace linger_detail

// The WebSocket stream finds this through argument-dependent lookup in place of Beast's own,
// which (Boost 1.81) stops reading after the first chunk from a peer that is still sending, a
// large frame say, and so closes with bytes unread. Check it again when Boost moves on.
template <class Handler>
void async_teardown(boost::beast::role_type role, LingeringStream& stream, Handler&& handler) {
    boost::asio::async_compose<Handler, void(boost::beast::error_code)>(linger_detail::Linger{stream, role}, handler,
                                                                        stream);
}

}  // namespace vexlor
