#include "serve/serve_shell.hpp"

#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "base/log.hpp"
#include "bridge/shell.hpp"
#include "serve/asio_loop.hpp"
#include "serve/bridge_server.hpp"
#include "serve/browser_facilities.hpp"
#include "serve/kept_address.hpp"

namespace vexlor {

namespace {

// Serve mode restarts by running its program anew in the same process: its port goes to the new
// run here, so the pages already open find it again (the key is in the kept file, never in the
// environment, which other programs of the user can read). Taken out at once, so no program the
// new run starts sees it.
constexpr const char* handover_variable = "VEXLOR_SERVE_HANDOVER";

struct Handover {
    std::uint16_t port = 0;
    // Releases before the kept key handed it over here as "PORT:KEY"; read so that the pages open
    // across the update to this one keep working. Can go once no such release restarts into this.
    std::string earlier_key;
};

std::optional<Handover> take_handover() {
#if defined(_WIN32)
    return std::nullopt;  // no restart in place there
#else
    const char* value = std::getenv(handover_variable);
    if (!value) return std::nullopt;
    const std::string text(value);
    ::unsetenv(handover_variable);
    const auto colon = std::min(text.find(':'), text.size());
    unsigned port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + colon, port);
    if (error != std::errc() || end != text.data() + colon || port == 0 || port > 65535) return std::nullopt;
    Handover handover{static_cast<std::uint16_t>(port), {}};
    if (colon < text.size()) handover.earlier_key = text.substr(colon + 1);
    return handover;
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
        // A restart runs with the same arguments: --new-key was done by the first start, and
        // doing it again would shut out the pages that are waiting to reconnect.
        const bool renew = options_.new_key && !handover;
        if (handover && options_.port != 0 && options_.port != handover->port) handover.reset();
        KeptAddress kept(options_.state_folder);
        KeptAddress::Key key;
        try {
            key = kept.key(renew, handover ? handover->earlier_key : std::string());
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        for (const std::string& notice : kept.take_notices()) std::cerr << "vexlor: " << notice << "\n";
        std::cerr << "vexlor: " << key.note << "\n";

        // The port asked for, else the one a restart hands over, else the one served on last; the
        // last two give way to a free one when taken.
        std::string moved;
        if (options_.port == 0) {
            const std::uint16_t earlier = handover ? handover->port : kept.last_port();
            if (earlier != 0) {
                try {
                    server_ = std::make_unique<BridgeServer>(io_, commands, earlier, key.value);
                } catch (const boost::system::system_error& e) {
                    moved = "port " + std::to_string(earlier) +
                            (handover ? ", served on before the restart," : ", served on last time,") + " is taken (" +
                            e.code().message() + ")";
                }
            }
        }
        try {
            if (!server_) server_ = std::make_unique<BridgeServer>(io_, commands, options_.port, key.value);
        } catch (const boost::system::system_error& e) {
            return "could not listen on 127.0.0.1:" + std::to_string(options_.port) + ": " + e.code().message();
        }
        if (!moved.empty())
            std::cerr << "vexlor: " << moved << "; serving on port " << server_->port()
                      << " instead: pages open on the earlier address must be opened anew\n";
        if (auto failure = kept.remember_port(server_->port())) log::warning(*failure);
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
        if (server_) ::setenv(handover_variable, std::to_string(server_->port()).c_str(), 1);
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
