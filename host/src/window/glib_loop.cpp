#include "window/glib_loop.hpp"

namespace vexlor {

GLibMainLoop::GLibMainLoop()
    : context_(g_main_context_ref(g_main_context_default())), loop_(g_main_loop_new(context_.get(), FALSE)) {}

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
}

void GLibMainLoop::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (source_ != 0) return;
    const GOwned<GSource, g_source_unref> source(g_idle_source_new());
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(source.get(), &GLibMainLoop::drain, this, nullptr);
    source_ = g_source_attach(source.get(), context_.get());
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

void GLibMainLoop::run() { g_main_loop_run(loop_.get()); }

void GLibMainLoop::quit() { g_main_loop_quit(loop_.get()); }

}  // namespace vexlor
