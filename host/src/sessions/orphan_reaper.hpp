#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vexlor {

// Makes the host the reaper of its sessions' orphans, so that a grandchild whose parent has gone
// stays in its session's process group within the host's reach, and collects each one's exit once
// it ends, so that no zombie is left. Scans on a thread of its own at a fixed interval: a SIGCHLD
// source would have to take the signal from GLib's child watches, and serve mode has no GLib loop.
class OrphanReaper {
public:
    static constexpr auto interval = std::chrono::milliseconds(500);

    OrphanReaper();
    // Stops scanning after one last sweep.
    ~OrphanReaper();
    OrphanReaper(const OrphanReaper&) = delete;
    OrphanReaper& operator=(const OrphanReaper&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;  // under mutex_
    std::thread thread_;
};

}  // namespace vexlor
