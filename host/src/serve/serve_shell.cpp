#include "serve/serve_shell.hpp"

#include <csignal>
#include <iostream>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "bridge/run_key.hpp"
#include "bridge/shell.hpp"
#include "serve/asio_loop.hpp"
#include "serve/bridge_server.hpp"
#include "serve/browser_facilities.hpp"

namespace vexlor {

namespace {

class ServeShell : public Shell {
public:
    explicit ServeShell(ServeOptions options) : options_(std::move(options)) {}

    MainLoop& loop() override { return loop_; }
    EventSink& events() override { return events_; }

    std::optional<std::string> open(CommandTable& commands, std::function<void()> on_end) override {
        register_browser_facilities(commands);
        try {
            server_ = std::make_unique<BridgeServer>(io_, commands, options_.port, make_run_key());
        } catch (const boost::system::system_error& e) {
            return "could not listen on 127.0.0.1:" + std::to_string(options_.port) + ": " + e.code().message();
        }
        on_end_ = std::move(on_end);
        events_.attach(server_.get());
        signals_.async_wait([this](boost::system::error_code ec, int) {
            if (!ec) end();
        });
        std::cout << server_->address() << std::endl;
        if (options_.on_listening) options_.on_listening(server_->address());
        return std::nullopt;
    }

    void run() override {
        io_.run();
        events_.attach(nullptr);
    }

    void close() override {
        loop_.post([this] { end(); });
    }

    void stop() override {
        events_.attach(nullptr);
        boost::system::error_code ignored;
        signals_.cancel(ignored);
        if (server_) server_->close();
        io_.stop();
    }

private:
    void end() {
        if (auto hook = std::exchange(on_end_, nullptr)) hook();
    }

    ServeOptions options_;
    boost::asio::io_context io_{1};
    AsioMainLoop loop_{io_};
    BroadcastEventSink events_{loop_};
    boost::asio::signal_set signals_{io_, SIGINT, SIGTERM};
    std::unique_ptr<BridgeServer> server_;
    std::function<void()> on_end_;
};

}  // namespace

std::unique_ptr<Shell> make_serve_shell(ServeOptions options) {
    return std::make_unique<ServeShell>(std::move(options));
}

}  // namespace vexlor
