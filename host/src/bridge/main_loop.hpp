#pragma once

#include <functional>

namespace vexlor {

// The thread that runs synchronous commands and delivers events: GLib's loop in the window,
// Asio's in serve mode. post() may be called from any thread; tasks run in the order posted.
class MainLoop {
public:
    virtual ~MainLoop() = default;
    virtual void post(std::function<void()> task) = 0;
};

}  // namespace vexlor
