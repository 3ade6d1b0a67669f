#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>

#include "bridge/contract.hpp"

namespace vexlor {

class CommandTable;

// Serves the embedded page and the bridge on loopback: HTTP for the files, one WebSocket per page
// at /bridge for commands and events. Runs on the io_context's thread, which is the main loop.
class BridgeServer {
public:
    // Frames larger than this close the connection (code 1009).
    static constexpr std::size_t max_frame_bytes = 16 * 1024 * 1024;
    // Every page hears this event at least this often, so that a page can tell a host that is
    // gone (killed, frozen, a tunnel down) from a quiet one; the page gives up after 4 seconds
    // without a frame, so the interval must stay well below that.
    static constexpr std::chrono::milliseconds heartbeat_interval{contract::heartbeat_interval_ms};
    static constexpr std::string_view heartbeat_event = contract::event::heartbeat.text;

    BridgeServer(boost::asio::io_context& io, CommandTable& commands, std::uint16_t port, std::string key);
    ~BridgeServer();
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    std::uint16_t port() const;
    const std::string& key() const;
    std::string address() const;  // http://127.0.0.1:PORT/?key=KEY

    // Sends a serialised event frame (text, or binary output) to every connected page. Main
    // thread only.
    void broadcast(std::shared_ptr<const std::string> frame, bool binary = false);

    // Stops listening and closes every connection.
    void close();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace vexlor
