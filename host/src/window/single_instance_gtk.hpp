#pragma once

#include <functional>

#include <gio/gio.h>

namespace vexlor {

// One window per user: the first start owns the application id on the session bus, a later start
// asks it to come to the front and ends. Without a session bus every start is a first one.
// Main thread only; the first start's requests arrive through the default main context.
class SingleInstance {
public:
    explicit SingleInstance(const char* app_id);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when another start has the window and has been asked to show it.
    bool handed_over() const { return handed_over_; }
    // Called when a later start asks this one to come to the front.
    void on_activate(std::function<void()> show) { show_ = std::move(show); }
    // Gives up the id at once, so that a program started from now on (a restart) is a first
    // start, even while this one is still shutting down.
    void release();

private:
    GApplication* app_ = nullptr;
    bool primary_ = false;
    bool handed_over_ = false;
    std::function<void()> show_;
};

}  // namespace vexlor
