#pragma once

// What the server's connections share; only serve/ includes this.
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "bridge/protocol.hpp"
#include "serve/bridge_server.hpp"
#include "serve/lingering_stream.hpp"

namespace vexlor {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// A page that stops reading: stop reading its requests past the first mark, close it past the
// second (frames waiting behind the one being written). Another page acknowledging a session's
// output keeps that output coming, so the second mark is what bounds the host's memory.
inline constexpr std::size_t pause_reading_bytes = 2 * 1024 * 1024;
inline constexpr std::size_t drop_client_bytes = 8 * 1024 * 1024;
// How long a page that is being closed gets to take its close frame.
inline constexpr std::chrono::seconds close_grace{30};

class WebSocketClient;

struct BridgeServer::State : std::enable_shared_from_this<BridgeServer::State> {
    State(asio::io_context& io, CommandTable& commands, std::string key)
        : io(io), protocol(Protocol::numbered(commands)), acceptor(io), heartbeat(io), key(std::move(key)) {}

    asio::io_context& io;
    Protocol protocol;
    tcp::acceptor acceptor;
    asio::steady_timer heartbeat;
    std::string key;
    std::uint16_t port = 0;
    std::string csp;
    std::set<std::shared_ptr<WebSocketClient>> clients;
    bool closed = false;

    std::string own_host() const { return "127.0.0.1:" + std::to_string(port); }
    std::string own_origin() const { return "http://" + own_host(); }
    void accept();
    void beat();
    void broadcast(const std::shared_ptr<const std::string>& frame, bool binary);
};

// One page's bridge connection.
class WebSocketClient : public std::enable_shared_from_this<WebSocketClient> {
public:
    WebSocketClient(tcp::socket socket, std::shared_ptr<BridgeServer::State> server)
        : ws_(std::move(socket)), server_(std::move(server)), grace_(ws_.get_executor()) {}
    ~WebSocketClient();
    void accept(http::request<http::string_body> request);
    void send(std::shared_ptr<const std::string> frame, bool binary = false);
    void close();

private:
    void read();
    void handle_frame();
    void send_answer(const Json& answer);
    void write_next();
    // Closes with a close frame that says why, once the frame being written is out; a page that
    // does not take it within the grace time loses the connection without it.
    void refuse(websocket::close_code code, const std::string& reason);
    void send_close();

    websocket::stream<LingeringStream> ws_;
    std::shared_ptr<BridgeServer::State> server_;
    beast::flat_buffer inbox_;
    struct Outgoing {
        std::shared_ptr<const std::string> bytes;
        bool binary;
    };
    std::deque<Outgoing> outbox_;
    std::size_t queued_bytes_ = 0;
    bool writing_ = false;
    bool reading_ = false;
    bool paused_ = false;
    bool closing_ = false;
    std::optional<websocket::close_reason> refusal_;
    asio::steady_timer grace_;
    std::size_t peak_bytes_ = 0;
};

// A plain HTTP connection: serves embedded files, or hands a valid upgrade to a WebSocketClient.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    HttpConnection(tcp::socket socket, std::shared_ptr<BridgeServer::State> server)
        : stream_(std::move(socket)), server_(std::move(server)) {}
    void read();

private:
    void handle(http::request<http::string_body> request);

    static http::response<http::string_body> plain(const http::request<http::string_body>& request, http::status status,
                                                   std::string body) {
        http::response<http::string_body> response{status, request.version()};
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.keep_alive(false);
        response.body() = std::move(body);
        response.prepare_payload();
        return response;
    }
    void respond(http::response<http::string_body> response);

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<BridgeServer::State> server_;
};

}  // namespace vexlor
