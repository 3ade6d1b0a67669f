#include "serve/bridge_server.hpp"

#include <csignal>
#include <cstdio>
#include <deque>
#include <iostream>
#include <set>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "app/host_core.hpp"
#include "serve/asio_loop.hpp"
#include "serve/browser_facilities.hpp"
#include "page/csp.hpp"
#include "page/embedded_files.hpp"
#include "bridge/run_key.hpp"
#if !defined(_WIN32)
#include "platform/relaunch.hpp"
#include "update/updater.hpp"
#endif

namespace vexlor {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// A page that stops reading: stop reading its requests past the first mark, drop it past the
// second. Events are bounded upstream by the sessions' flow control, so the second is a last resort.
constexpr std::size_t pause_reading_bytes = 8 * 1024 * 1024;
constexpr std::size_t drop_client_bytes = 256 * 1024 * 1024;

std::shared_ptr<const std::string> answer_frame(const Json& id, const Outcome& outcome) {
    Json frame = Json::object();
    frame["id"] = id;
    if (outcome.ok)
        frame["ok"] = outcome.value;
    else
        frame["err"] = outcome.error;
    return std::make_shared<const std::string>(dump_for_page(frame));
}

std::string query_value(std::string_view target, std::string_view name) {
    auto q = target.find('?');
    if (q == std::string_view::npos) return {};
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        auto eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) return std::string(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

}  // namespace

std::string event_frame(const std::string& name, Json payload) {
    Json frame = Json::object();
    frame["event"] = name;
    frame["payload"] = std::move(payload);
    return dump_for_page(frame);
}

void BroadcastEventSink::emit(const std::string& name, Json payload) {
    auto frame = std::make_shared<const std::string>(event_frame(name, std::move(payload)));
    loop_.post([this, frame = std::move(frame)]() mutable {
        if (BridgeServer* server = server_.load()) server->broadcast(std::move(frame));
    });
}

class WebSocketClient;

struct BridgeServer::State : std::enable_shared_from_this<BridgeServer::State> {
    State(asio::io_context& io, HostCore& core, std::string key)
        : io(io), core(core), acceptor(io), key(std::move(key)) {}

    asio::io_context& io;
    HostCore& core;
    tcp::acceptor acceptor;
    std::string key;
    std::uint16_t port = 0;
    std::string csp;
    std::set<std::shared_ptr<WebSocketClient>> clients;
    bool closed = false;

    std::string own_host() const { return "127.0.0.1:" + std::to_string(port); }
    std::string own_origin() const { return "http://" + own_host(); }
    void accept();
};

// One page's bridge connection.
class WebSocketClient : public std::enable_shared_from_this<WebSocketClient> {
public:
    WebSocketClient(tcp::socket socket, std::shared_ptr<BridgeServer::State> server)
        : ws_(std::move(socket)), server_(std::move(server)) {}

    void accept(http::request<http::string_body> request) {
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.read_message_max(BridgeServer::max_frame_bytes);
        ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return;
            if (self->server_->closed) return;
            self->server_->clients.insert(self);
            self->read();
        });
    }

    void send(std::shared_ptr<const std::string> frame) {
        if (closing_) return;
        queued_bytes_ += frame->size();
        if (queued_bytes_ > drop_client_bytes) {
            close();
            return;
        }
        outbox_.push_back(std::move(frame));
        if (!writing_) write_next();
    }

    void close() {
        if (closing_) return;
        closing_ = true;
        outbox_.clear();
        server_->clients.erase(shared_from_this());
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).close();
    }

private:
    void read() {
        reading_ = true;
        ws_.async_read(inbox_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->reading_ = false;
            if (ec) {
                self->close();
                return;
            }
            self->handle_frame();
            self->inbox_.consume(self->inbox_.size());
            if (self->closing_) return;
            if (self->queued_bytes_ > pause_reading_bytes)
                self->paused_ = true;
            else
                self->read();
        });
    }

    void handle_frame() {
        if (!ws_.got_text()) {
            send(answer_frame(nullptr, Outcome::failure("malformed request: binary frames are not accepted")));
            return;
        }
        const std::string_view text(static_cast<const char*>(inbox_.data().data()), inbox_.size());
        Json request;
        try {
            request = Json::parse(text);
        } catch (const Json::exception& e) {
            send(answer_frame(nullptr, Outcome::failure(std::string("malformed request: ") + e.what())));
            return;
        }
        if (!request.is_object()) {
            send(answer_frame(nullptr, Outcome::failure("malformed request: expected a JSON object")));
            return;
        }
        auto id = request.find("id");
        if (id == request.end() || !id->is_number()) {
            send(answer_frame(nullptr, Outcome::failure("malformed request: `id` must be a number")));
            return;
        }
        auto cmd = request.find("cmd");
        if (cmd == request.end() || !cmd->is_string()) {
            send(answer_frame(*id, Outcome::failure("malformed request: `cmd` must be a text")));
            return;
        }
        auto args = request.find("args");
        const Json no_args = nullptr;
        std::weak_ptr<WebSocketClient> weak = shared_from_this();
        server_->core.commands().dispatch(cmd->get<std::string>(), args == request.end() ? no_args : *args,
                                          [weak, id = *id](Outcome outcome) {
                                              if (auto self = weak.lock()) self->send(answer_frame(id, outcome));
                                          });
    }

    void write_next() {
        writing_ = true;
        ws_.text(true);
        ws_.async_write(asio::buffer(*outbox_.front()),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            self->writing_ = false;
                            if (ec || self->closing_) {
                                self->close();
                                return;
                            }
                            self->queued_bytes_ -= self->outbox_.front()->size();
                            self->outbox_.pop_front();
                            if (self->paused_ && self->queued_bytes_ <= pause_reading_bytes / 2) {
                                self->paused_ = false;
                                if (!self->reading_) self->read();
                            }
                            if (!self->outbox_.empty()) self->write_next();
                        });
    }

    websocket::stream<beast::tcp_stream> ws_;
    std::shared_ptr<BridgeServer::State> server_;
    beast::flat_buffer inbox_;
    std::deque<std::shared_ptr<const std::string>> outbox_;
    std::size_t queued_bytes_ = 0;
    bool writing_ = false;
    bool reading_ = false;
    bool paused_ = false;
    bool closing_ = false;
};

// A plain HTTP connection: serves embedded files, or hands a valid upgrade to a WebSocketClient.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    HttpConnection(tcp::socket socket, std::shared_ptr<BridgeServer::State> server)
        : stream_(std::move(socket)), server_(std::move(server)) {}

    void read() {
        parser_.emplace();
        parser_->header_limit(16 * 1024);
        parser_->body_limit(64 * 1024);
        stream_.expires_after(std::chrono::seconds(30));
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                self->stream_.close();
                return;
            }
            self->handle(self->parser_->release());
        });
    }

private:
    void handle(http::request<http::string_body> request) {
        // Only pages that reached us by our own address: refuses DNS-rebound names.
        if (request[http::field::host] != server_->own_host()) {
            respond(plain(request, http::status::forbidden, "wrong host\n"));
            return;
        }
        if (websocket::is_upgrade(request)) {
            const std::string_view target = request.target();
            const bool allowed = path_of(target) == "/bridge" &&
                                 request[http::field::origin] == server_->own_origin() &&
                                 run_key_matches(server_->key, query_value(target, "key"));
            if (!allowed) {
                respond(plain(request, http::status::forbidden, "forbidden\n"));
                return;
            }
            stream_.expires_never();
            std::make_shared<WebSocketClient>(stream_.release_socket(), server_)->accept(std::move(request));
            return;
        }
        if (request.method() != http::verb::get && request.method() != http::verb::head) {
            respond(plain(request, http::status::method_not_allowed, "method not allowed\n"));
            return;
        }
        const embedded::File* file = embedded::find(request.target());
        if (!file) {
            respond(plain(request, http::status::not_found, "not found\n"));
            return;
        }
        http::response<http::string_body> response{http::status::ok, request.version()};
        response.set(http::field::content_type, file->content_type);
        response.set("Content-Security-Policy", server_->csp);
        response.set(http::field::cache_control, "no-cache");
        response.set("X-Content-Type-Options", "nosniff");
        response.set("Referrer-Policy", "no-referrer");
        if (embedded::stored_as_brotli &&
            request[http::field::accept_encoding].find("br") != std::string_view::npos) {
            response.set(http::field::content_encoding, "br");
            response.body().assign(reinterpret_cast<const char*>(file->brotli.data()), file->brotli.size());
        } else if (auto bytes = embedded::decompress(*file)) {
            response.body() = std::move(*bytes);
        } else {
            respond(plain(request, http::status::internal_server_error, "corrupt embedded file\n"));
            return;
        }
        response.keep_alive(request.keep_alive());
        response.prepare_payload();
        if (request.method() == http::verb::head) response.body().clear();
        respond(std::move(response));
    }

    static http::response<http::string_body> plain(const http::request<http::string_body>& request,
                                                   http::status status, std::string body) {
        http::response<http::string_body> response{status, request.version()};
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.keep_alive(false);
        response.body() = std::move(body);
        response.prepare_payload();
        return response;
    }

    void respond(http::response<http::string_body> response) {
        auto held = std::make_shared<http::response<http::string_body>>(std::move(response));
        http::async_write(stream_, *held, [self = shared_from_this(), held](beast::error_code ec, std::size_t) {
            if (ec || !held->keep_alive()) {
                beast::error_code ignored;
                self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                return;
            }
            self->read();
        });
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::shared_ptr<BridgeServer::State> server_;
};

void BridgeServer::State::accept() {
    acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
        if (self->closed) return;
        if (!ec) {
            // Keystroke echoes are small frames: without this each one waits on the peer's
            // delayed acknowledgement, some 40 ms.
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<HttpConnection>(std::move(socket), self)->read();
        }
        self->accept();
    });
}

BridgeServer::BridgeServer(asio::io_context& io, HostCore& core, std::uint16_t port, std::string key)
    : state_(std::make_shared<State>(io, core, std::move(key))) {
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen(asio::socket_base::max_listen_connections);
    state_->port = state_->acceptor.local_endpoint().port();
    state_->csp = content_security_policy("ws://" + state_->own_host());
    state_->accept();
}

BridgeServer::~BridgeServer() { close(); }

std::uint16_t BridgeServer::port() const { return state_->port; }
const std::string& BridgeServer::key() const { return state_->key; }
std::string BridgeServer::address() const { return state_->own_origin() + "/?key=" + state_->key; }

void BridgeServer::broadcast(std::shared_ptr<const std::string> frame) {
    // A copy: send() may drop a client from the set.
    const std::vector<std::shared_ptr<WebSocketClient>> clients(state_->clients.begin(), state_->clients.end());
    for (const auto& client : clients) client->send(frame);
}

void BridgeServer::close() {
    if (state_->closed) return;
    state_->closed = true;
    beast::error_code ignored;
    state_->acceptor.close(ignored);
    auto clients = state_->clients;
    for (const auto& client : clients) client->close();
}

int run_serve(const ServeOptions& options) {
    asio::io_context io(1);
    AsioMainLoop loop(io);
    BroadcastEventSink events(loop);
    HostCore core(loop, events);
    register_browser_facilities(core.commands());
#if !defined(_WIN32)  // the Windows build has no updater yet
    auto updater = register_updater(core.commands(), events, updater_settings_for_this_program());
    core.commands().add("process.restart", [&core](const Args&) -> Json {
        core.kill_all_sessions();
        throw CommandError(restart_in_place());
    });
#endif

    std::unique_ptr<BridgeServer> server;
    try {
        server = std::make_unique<BridgeServer>(io, core, options.port, make_run_key());
    } catch (const boost::system::system_error& e) {
        std::cerr << "vexlor: could not listen on 127.0.0.1:" << options.port << ": " << e.code().message() << "\n";
        return 1;
    }
    events.attach(server.get());

    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](beast::error_code, int) {
#if !defined(_WIN32)
        updater->cancel();
#endif
        core.kill_all_sessions();
        events.attach(nullptr);
        server->close();
        io.stop();
    });

    std::cout << server->address() << std::endl;
    if (options.on_listening) options.on_listening(server->address());
    io.run();
    events.attach(nullptr);
    return 0;
}

}  // namespace vexlor
