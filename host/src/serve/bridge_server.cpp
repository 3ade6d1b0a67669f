#include "serve/bridge_server.hpp"

#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#endif

#include "bridge/protocol.hpp"
#include "page/csp.hpp"
#include "serve/asio_loop.hpp"
#include "serve/server_state.hpp"

namespace vexlor {

namespace {

// Asio opens its sockets without close-on-exec; programs the host starts must not hold them (a
// kept connection answered by nobody hangs a reload). Sessions close them in the child anyway.
template <typename Handle>
void close_on_exec([[maybe_unused]] Handle handle) {
#if !defined(_WIN32)
    ::fcntl(handle, F_SETFD, FD_CLOEXEC);
#endif
}

}  // namespace

void BroadcastEventSink::deliver(const std::string& name, Json payload) {
    post(std::make_shared<const std::string>(event_frame(name, std::move(payload))), false);
}

void BroadcastEventSink::emit_output(const std::string& id, std::string data) {
    if (auto frame = output_frame(id, data))
        post(std::make_shared<const std::string>(std::move(*frame)), true);
    else
        EventSink::emit_output(id, std::move(data));
}

void BroadcastEventSink::post(std::shared_ptr<const std::string> frame, bool binary) {
    loop_.post([this, frame = std::move(frame), binary]() mutable {
        if (BridgeServer* server = server_.load()) server->broadcast(std::move(frame), binary);
    });
}

void BridgeServer::State::accept() {
    acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
        if (self->closed) return;
        if (!ec) {
            // Keystroke echoes are small frames: without this each one waits on the peer's
            // delayed acknowledgement, some 40 ms.
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            close_on_exec(socket.native_handle());
            std::make_shared<HttpConnection>(std::move(socket), self)->read();
        }
        self->accept();
    });
}

void BridgeServer::State::beat() {
    heartbeat.expires_after(heartbeat_interval);
    heartbeat.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (ec || self->closed) return;
        static const auto frame =
            std::make_shared<const std::string>(event_frame(std::string(heartbeat_event), nullptr));
        self->broadcast(frame, false);
        self->beat();
    });
}

void BridgeServer::State::broadcast(const std::shared_ptr<const std::string>& frame, bool binary) {
    // A copy: send() may drop a client from the set.
    const std::vector<std::shared_ptr<WebSocketClient>> copy(clients.begin(), clients.end());
    for (const auto& client : copy) client->send(frame, binary);
}

BridgeServer::BridgeServer(asio::io_context& io, CommandTable& commands, std::uint16_t port, std::string key)
    : state_(std::make_shared<State>(io, commands, std::move(key))) {
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    state_->acceptor.open(endpoint.protocol());
    close_on_exec(state_->acceptor.native_handle());
    state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen(asio::socket_base::max_listen_connections);
    state_->port = state_->acceptor.local_endpoint().port();
    // Served over HTTP, the page could be put in another site's frame and clicked through.
    state_->csp = content_security_policy("ws://" + state_->own_host()) + "; frame-ancestors 'none'";
    state_->accept();
    state_->beat();
}

BridgeServer::~BridgeServer() { close(); }

std::uint16_t BridgeServer::port() const { return state_->port; }
const std::string& BridgeServer::key() const { return state_->key; }
std::string BridgeServer::address() const { return state_->own_origin() + "/?key=" + state_->key; }

void BridgeServer::broadcast(std::shared_ptr<const std::string> frame, bool binary) {
    state_->broadcast(frame, binary);
}

void BridgeServer::close() {
    if (state_->closed) return;
    state_->closed = true;
    beast::error_code ignored;
    state_->acceptor.close(ignored);
    state_->heartbeat.cancel();
    auto clients = state_->clients;
    for (const auto& client : clients) client->close();
}

}  // namespace vexlor
