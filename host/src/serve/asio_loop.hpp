#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "bridge/event_sink.hpp"
#include "bridge/main_loop.hpp"

namespace vexlor {

class BridgeServer;

class AsioMainLoop : public MainLoop {
public:
    explicit AsioMainLoop(boost::asio::io_context& io) : io_(io) {}
    void post(std::function<void()> task) override { boost::asio::post(io_, std::move(task)); }

private:
    boost::asio::io_context& io_;
};

// Serialises each event on the emitting thread (session pumps do the heavy part), then hands the
// frame to the main loop, which sends it to every connected page.
class BroadcastEventSink : public EventSink {
public:
    explicit BroadcastEventSink(MainLoop& loop) : loop_(loop) {}
    void attach(BridgeServer* server) { server_.store(server); }
    void deliver(const std::string& name, Json payload) override;
    void emit_output(const std::string& id, std::string data) override;

private:
    void post(std::shared_ptr<const std::string> frame, bool binary);

    MainLoop& loop_;
    std::atomic<BridgeServer*> server_{nullptr};
};

}  // namespace vexlor
