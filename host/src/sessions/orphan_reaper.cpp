#include "sessions/orphan_reaper.hpp"

#include "platform/process_groups.hpp"

namespace vexlor {

OrphanReaper::OrphanReaper() {
#if !defined(_WIN32)  // Windows keeps a session's processes in a job object instead: nothing to sweep
    become_child_subreaper();
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, interval, [this] { return stop_; })) {
            lock.unlock();
            reap_adopted_orphans();
            lock.lock();
        }
    });
#endif
}

OrphanReaper::~OrphanReaper() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    reap_adopted_orphans();
}

}  // namespace vexlor
