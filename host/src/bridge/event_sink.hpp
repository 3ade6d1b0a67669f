#pragma once

#include <string>

#include "base/json.hpp"
#include "bridge/contract.hpp"

namespace vexlor {

// Host-to-page events. emit() may be called from any thread; events from one thread reach the
// page in the order they were emitted. Only the contract's events can be named.
class EventSink {
public:
    virtual ~EventSink() = default;
    void emit(contract::EventName name, Json payload) { deliver(std::string(name.text), std::move(payload)); }
    // A session's output, the bulk of all events: a shell may carry it in a lighter form than
    // JSON. The page sees it as the "pty-data" event {id, data} either way.
    virtual void emit_output(const std::string& id, std::string data) {
        Json payload = Json::object();
        payload["id"] = id;
        payload["data"] = std::move(data);
        emit(contract::event::pty_data, std::move(payload));
    }

protected:
    // How the shell carries an event to its pages.
    virtual void deliver(const std::string& name, Json payload) = 0;
};

}  // namespace vexlor
