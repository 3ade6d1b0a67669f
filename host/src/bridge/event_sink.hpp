#pragma once

#include <string>

#include "base/json.hpp"

namespace vexlor {

// Host-to-page events. emit() may be called from any thread; events from one thread reach the
// page in the order they were emitted.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(const std::string& name, Json payload) = 0;
    // A session's output, the bulk of all events: a shell may carry it in a lighter form than
    // JSON. The page sees it as the "pty-data" event {id, data} either way.
    virtual void emit_output(const std::string& id, std::string data) {
        Json payload = Json::object();
        payload["id"] = id;
        payload["data"] = std::move(data);
        emit("pty-data", std::move(payload));
    }
};

}  // namespace vexlor
