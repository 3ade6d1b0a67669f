#include "window/glib_loop.hpp"

namespace vexlor {

GLibMainLoop::GLibMainLoop()
    : context_(g_main_context_ref(g_main_context_default())), loop_(g_main_loop_new(context_, FALSE)) {}

GLibMainLoop::~GLibMainLoop() {
    {
        std::lock_guard lock(mutex_);
        if (source_ != 0) g_source_remove(source_);
        source_ = 0;
    }
    // Tasks left after the loop ended are dropped; destroying them releases what they hold.
    std::deque<std::function<void()>> left;
    {
        std::lock_guard lock(mutex_);
        left.swap(tasks_);
    }
    left.clear();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void GLibMainLoop::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (source_ != 0) return;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &GLibMainLoop::drain, this, nullptr);
    source_ = g_source_attach(source, context_);
    g_source_unref(source);
}

gboolean GLibMainLoop::drain(gpointer data) {
    auto* self = static_cast<GLibMainLoop*>(data);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(self->mutex_);
        batch.swap(self->tasks_);
        self->source_ = 0;
    }
    // Tasks posted while these run wait for the next turn, so input and drawing get their share.
    for (auto& task : batch) task();
    return G_SOURCE_REMOVE;
}

void GLibMainLoop::run() { g_main_loop_run(loop_); }

void GLibMainLoop::quit() { g_main_loop_quit(loop_); }

}  // namespace vexlor
