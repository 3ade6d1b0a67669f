#include "serve/serve_shell.hpp"

#include <stdlib.h>

#include <charconv>
#include <csignal>
#include <cstdlib>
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

// Serve mode restarts by running its program anew in the same process: its port and key go to
// the new run here, so the pages already open find it again. Taken out at once, so no program
// the new run starts sees the key.
constexpr const char* handover_variable = "VEXLOR_SERVE_HANDOVER";

struct Handover {
    std::uint16_t port = 0;
    std::string key;
};

std::optional<Handover> take_handover() {
#if defined(_WIN32)
    return std::nullopt;  // no restart in place there
#else
    const char* value = std::getenv(handover_variable);
    if (!value) return std::nullopt;
    const std::string text(value);
    ::unsetenv(handover_variable);
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon + 1 >= text.size()) return std::nullopt;
    unsigned port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + colon, port);
    if (error != std::errc() || end != text.data() + colon || port == 0 || port > 65535) return std::nullopt;
    return Handover{static_cast<std::uint16_t>(port), text.substr(colon + 1)};
#endif
}

class ServeShell : public Shell {
public:
    explicit ServeShell(ServeOptions options) : options_(std::move(options)) {}

    MainLoop& loop() override { return loop_; }
    EventSink& events() override { return events_; }

    std::optional<std::string> open(CommandTable& commands, std::function<void()> on_end) override {
        register_browser_facilities(commands);
        std::optional<Handover> handover = take_handover();
        if (handover && options_.port != 0 && options_.port != handover->port) handover.reset();
        try {
            if (handover) {
                try {
                    server_ = std::make_unique<BridgeServer>(io_, commands, handover->port, handover->key);
                } catch (const boost::system::system_error& e) {
                    // Taken meanwhile: a new address beats no server; the pages must be reopened.
                    std::cerr << "vexlor: could not listen on port " << handover->port
                              << " again: " << e.code().message() << "\n";
                }
            }
            if (!server_) server_ = std::make_unique<BridgeServer>(io_, commands, options_.port, make_run_key());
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
        // Read only by a restart, which runs the program anew in this process; an exit drops it.
#if !defined(_WIN32)
        if (server_) {
            const std::string handover = std::to_string(server_->port()) + ":" + server_->key();
            ::setenv(handover_variable, handover.c_str(), 1);
        }
#endif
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
