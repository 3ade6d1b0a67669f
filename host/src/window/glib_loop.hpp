#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include <glib.h>

#include "bridge/main_loop.hpp"
#include "platform/glib_glue.hpp"

namespace vexlor {

// The window's main loop: tasks posted from any thread run on the thread that iterates the
// default GLib context, in the order posted. One idle source drains the queue, so a flood of
// posts costs one wake-up per loop turn rather than one source each.
class GLibMainLoop : public MainLoop {
public:
    GLibMainLoop();
    ~GLibMainLoop() override;
    GLibMainLoop(const GLibMainLoop&) = delete;
    GLibMainLoop& operator=(const GLibMainLoop&) = delete;

    void post(std::function<void()> task) override;

    // Iterates the loop until quit() is called.
    void run();
    void quit();

private:
    static gboolean drain(gpointer self);

    GOwned<GMainContext, g_main_context_unref> context_;
    GOwned<GMainLoop, g_main_loop_unref> loop_;
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    guint source_ = 0;  // the pending drain, 0 when none
};

}  // namespace vexlor
