#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace vexlor::test {

// A real HTTP server on 127.0.0.1 with fixed answers per path, one connection at a time on a
// thread of its own.
class HttpServer {
public:
    struct Answer {
        unsigned status = 200;
        std::string body;
        std::string location;  // sent as Location when set
        bool chunked = false;  // no Content-Length
        bool hang = false;     // read the request, never answer

        static Answer text(std::string text, unsigned status = 200) {
            return {status, std::move(text), {}, false, false};
        }
        static Answer redirect(std::string to) { return {302, {}, std::move(to), false, false}; }
        static Answer chunked_body(std::string text) { return {200, std::move(text), {}, true, false}; }
        static Answer never() { return {200, {}, {}, false, true}; }
    };

    // Binding port 0 lets the system pick a free port; base() reads it back from the acceptor.
    HttpServer() : acceptor_(io_, {boost::asio::ip::make_address_v4("127.0.0.1"), 0}) {
        thread_ = std::thread([this] { serve(); });
    }
    ~HttpServer() {
        stopping_ = true;
        boost::system::error_code ignored;
        boost::asio::ip::tcp::socket poke(io_);
        // accept() blocks, so this connection wakes it; the loop then sees stopping_ and ends, and
        // join can return.
        poke.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }

    void set(const std::string& path, Answer answer) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(answer);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
    std::string url(const std::string& path) const { return base() + path; }

private:
    void serve() {
        namespace http = boost::beast::http;
        while (!stopping_) {
            boost::asio::ip::tcp::socket socket(io_);
            boost::system::error_code ec;
            acceptor_.accept(socket, ec);
            if (ec || stopping_) continue;
            boost::beast::flat_buffer buffer;
            http::request<http::empty_body> request;
            http::read(socket, buffer, request, ec);
            if (ec) continue;
            Answer answer;
            bool known = false;
            {
                std::lock_guard lock(mutex_);
                // The target is matched exactly, query string included, so "/a?x" does not find an
                // answer set for "/a".
                auto it = answers_.find(std::string(request.target()));
                if (it != answers_.end()) answer = it->second, known = true;
            }
            if (!known) answer = Answer::text("not found", 404);
            if (answer.hang) {
                // The socket is kept here without a reply, so the client waits until its own time
                // limit runs out; these sockets close only when the server is destroyed.
                hung_.push_back(std::move(socket));
                continue;
            }
            http::response<http::string_body> response{static_cast<http::status>(answer.status), request.version()};
            if (!answer.location.empty()) response.set(http::field::location, answer.location);
            response.body() = answer.body;
            response.keep_alive(false);
            // A chunked answer carries no Content-Length; otherwise prepare_payload sets it from
            // the body size.
            if (answer.chunked)
                response.chunked(true);
            else
                response.prepare_payload();
            http::write(socket, response, ec);
            socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
        }
    }

    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<boost::asio::ip::tcp::socket> hung_;  // the server thread's own
    std::thread thread_;
};

}  // namespace vexlor::test
