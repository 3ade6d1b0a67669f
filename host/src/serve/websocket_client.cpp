/*
 * Runs one page's WebSocket bridge connection. accept adds it to the server's clients, and read
 * hands each text frame to the protocol. Answers and broadcast frames queue in outbox_ and go out
 * one at a time through write_next. queued_bytes_ counts the queue including the frame in flight.
 * Past pause_reading_bytes, reading stops until the queue falls to half that. A backlog past
 * drop_client_bytes makes refuse send a policy close frame.
 */
#include "bridge/command_table.hpp"
#include "serve/server_state.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vexlor {

void WebSocketClient::accept(http::request<http::string_body> request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(BridgeServer::max_frame_bytes);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
        if (ec) return;
        // A server that closed while the handshake ran takes no new client.
        if (self->server_->closed) return;
        self->server_->clients.insert(self);
        self->read();
    });
}

WebSocketClient::~WebSocketClient() {
#if defined(__GLIBC__)
    // glibc keeps freed memory of a large backlog in its heap; hand it back to the system.
    if (peak_bytes_ > pause_reading_bytes) ::malloc_trim(0);
#endif
}

void WebSocketClient::send(std::shared_ptr<const std::string> frame, bool binary) {
    if (closing_) return;
    // The limit counts only frames waiting behind the one in flight, and an empty backlog never
    // trips it, so even a lone frame above 8 MiB is queued.
    const std::size_t in_flight = writing_ ? outbox_.front().bytes->size() : 0;
    if (queued_bytes_ - in_flight + frame->size() > drop_client_bytes && queued_bytes_ > in_flight) {
        refuse(websocket::close_code::policy_error, "the page fell more than " +
                                                        std::to_string(drop_client_bytes / (1024 * 1024)) +
                                                        " MiB behind; reload it to reconnect");
        return;
    }
    queued_bytes_ += frame->size();
    peak_bytes_ = std::max(peak_bytes_, queued_bytes_);
    outbox_.push_back({std::move(frame), binary});
    if (!writing_) write_next();
}

void WebSocketClient::refuse(websocket::close_code code, const std::string& reason) {
    if (closing_) return;
    closing_ = true;
    server_->clients.erase(shared_from_this());
    // Only the frame being written stays: the backlog is what must not be kept.
    while (outbox_.size() > (writing_ ? 1u : 0u)) {
        queued_bytes_ -= outbox_.back().bytes->size();
        outbox_.pop_back();
    }
    refusal_ = websocket::close_reason(code, reason);
    grace_.expires_after(close_grace);
    grace_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->close();
    });
    // While a write is in flight, its completion handler sends the close frame instead, because a
    // WebSocket stream allows one write at a time.
    if (!writing_) send_close();
}

void WebSocketClient::send_close() {
    ws_.async_close(*refusal_, [self = shared_from_this()](beast::error_code) {
        self->grace_.cancel();
        self->close();
    });
}

void WebSocketClient::close() {
    // Returns early only once closing is final. A pending refusal still falls through, so the
    // grace timer or the close handler can end the connection.
    if (closing_ && !refusal_) return;
    closing_ = true;
    refusal_.reset();
    outbox_.clear();
    queued_bytes_ = 0;
    server_->clients.erase(shared_from_this());
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
}

void WebSocketClient::read() {
    reading_ = true;
    ws_.async_read(inbox_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->reading_ = false;
        if (ec) {
            self->close();
            return;
        }
        self->handle_frame();
        // The text view handed to the protocol points into inbox_, so the buffer is emptied only
        // after handle_frame returns.
        self->inbox_.consume(self->inbox_.size());
        if (self->closing_) return;
        // Pausing is simply not reading again. write_next resumes reading once the queue falls to
        // 1 MiB.
        if (self->queued_bytes_ > pause_reading_bytes)
            self->paused_ = true;
        else
            self->read();
    });
}

void WebSocketClient::handle_frame() {
    if (!ws_.got_text()) {
        send_answer(malformed_answer("binary frames are not accepted"));
        return;
    }
    const std::string_view text(static_cast<const char*>(inbox_.data().data()), inbox_.size());
    std::weak_ptr<WebSocketClient> weak = shared_from_this();
    // The answer callback holds only a weak pointer, so an answer that arrives after the client is
    // gone is dropped.
    server_->protocol.handle_text(text, [weak](const Json& answer) {
        if (auto self = weak.lock()) self->send_answer(answer);
    });
}

void WebSocketClient::send_answer(const Json& answer) {
    send(std::make_shared<const std::string>(dump_for_page(answer)));
}

void WebSocketClient::write_next() {
    writing_ = true;
    ws_.binary(outbox_.front().binary);
    ws_.async_write(asio::buffer(*outbox_.front().bytes),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        self->writing_ = false;
                        // After a refusal, the close frame follows the write just finished; that
                        // frame stays in outbox_ until close clears it.
                        if (!ec && self->refusal_) {
                            self->send_close();
                            return;
                        }
                        if (ec || self->closing_) {
                            self->close();
                            return;
                        }
                        self->queued_bytes_ -= self->outbox_.front().bytes->size();
                        self->outbox_.pop_front();
                        if (self->paused_ && self->queued_bytes_ <= pause_reading_bytes / 2) {
                            self->paused_ = false;
                            if (!self->reading_) self->read();
                        }
                        if (!self->outbox_.empty()) self->write_next();
                    });
}

}  // namespace vexlor
