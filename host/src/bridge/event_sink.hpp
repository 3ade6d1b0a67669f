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
};

}  // namespace vexlor
