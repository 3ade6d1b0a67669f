#include "bridge/command_table.hpp"
#include "serve/server_state.hpp"

namespace vexlor {

void WebSocketClient::accept(http::request<http::string_body> request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(BridgeServer::max_frame_bytes);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
        if (ec) return;
        if (self->server_->closed) return;
        self->server_->clients.insert(self);
        self->read();
    });
}

void WebSocketClient::send(std::shared_ptr<const std::string> frame) {
    if (closing_) return;
    queued_bytes_ += frame->size();
    if (queued_bytes_ > drop_client_bytes) {
        close();
        return;
    }
    outbox_.push_back(std::move(frame));
    if (!writing_) write_next();
}

void WebSocketClient::close() {
    if (closing_) return;
    closing_ = true;
    outbox_.clear();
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
        self->inbox_.consume(self->inbox_.size());
        if (self->closing_) return;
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
    server_->protocol.handle_text(text, [weak](const Json& answer) {
        if (auto self = weak.lock()) self->send_answer(answer);
    });
}

void WebSocketClient::send_answer(const Json& answer) {
    send(std::make_shared<const std::string>(dump_for_page(answer)));
}

void WebSocketClient::write_next() {
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(*outbox_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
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

}  // namespace vexlor
