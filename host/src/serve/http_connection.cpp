/*
 * Serves one loopback HTTP connection. read parses a request under size limits and a 30-second
 * deadline. handle checks the Host header, then either passes a /bridge upgrade to a
 * WebSocketClient or answers GET and HEAD from the embedded files. respond writes the answer and
 * reads again while keep-alive holds. Each handler captures shared_from_this, which keeps the
 * connection alive while an operation waits.
 */
#include "bridge/run_key.hpp"
#include "page/embedded_files.hpp"
#include "serve/server_state.hpp"

namespace vexlor {

namespace {

// Returns the undecoded value of the first `name=value` pair after '?', or empty when there is no
// query or no match. For "/bridge?a=1&key=xyz" and "key", it skips "a=1" and returns "xyz".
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

void HttpConnection::read() {
    // Each request gets a fresh parser, because a Beast parser reads one message; the limits cap
    // headers at 16 KiB and the body at 64 KiB.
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

void HttpConnection::handle(http::request<http::string_body> request) {
    // Only pages that reached us by our own address: refuses DNS-rebound names.
    if (request[http::field::host] != server_->own_host()) {
        respond(plain(request, http::status::forbidden, "wrong host\n"));
        return;
    }
    if (websocket::is_upgrade(request)) {
        const std::string_view target = request.target();
        // An upgrade needs all three: the /bridge path, an Origin equal to the server's own, and
        // the run key in the query.
        const bool allowed = path_of(target) == "/bridge" && request[http::field::origin] == server_->own_origin() &&
                             run_key_matches(server_->key, query_value(target, "key"));
        if (!allowed) {
            respond(plain(request, http::status::forbidden, "forbidden\n"));
            return;
        }
        // The HTTP deadline would otherwise cut the socket that the WebSocket now owns. After
        // release_socket this connection holds no socket and ends here.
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
    // Stored Brotli bytes go out unchanged when Accept-Encoding mentions "br". Otherwise the file
    // is decompressed, and a failed decompress answers 500.
    if (embedded::stored_as_brotli && request[http::field::accept_encoding].find("br") != std::string_view::npos) {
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
    // prepare_payload has already set Content-Length from the full body, so a HEAD answer reports
    // the GET length while sending no body.
    if (request.method() == http::verb::head) response.body().clear();
    respond(std::move(response));
}

void HttpConnection::respond(http::response<http::string_body> response) {
    auto held = std::make_shared<http::response<http::string_body>>(std::move(response));
    http::async_write(stream_, *held, [self = shared_from_this(), held](beast::error_code ec, std::size_t) {
        // Every plain() answer sets keep_alive false, so refusals end here with the send side
        // shut, as do write errors.
        if (ec || !held->keep_alive()) {
            beast::error_code ignored;
            self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
        self->read();
    });
}

}  // namespace vexlor
