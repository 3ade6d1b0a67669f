#include "sessions/orphan_reaper.hpp"

#include "platform/process_groups.hpp"

namespace vexlor {

OrphanReaper::OrphanReaper() {
    become_child_subreaper();
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, interval, [this] { return stop_; })) {
            lock.unlock();
            reap_adopted_orphans();
            lock.lock();
        }
    });
}

OrphanReaper::~OrphanReaper() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    reap_adopted_orphans();
}

}  // namespace vexlor
