#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"

namespace vexlor {

class CommandTable;
class KeptValues;

// A program a host that is no longer running left behind.
struct Leftover {
    long pid = 0;
    std::uint64_t start = 0;
    std::string command;
};

// Every process the host's sessions start, kept in the state under "running": each session's
// process group, its cgroup where the system gave it one (which holds everything it starts), and
// the processes started from it, noted as they appear, so that one that left the group (setsid, a
// daemon) or the session (nohup) is known without a cgroup too. A host that dies without
// ending them (SIGKILL, a crash) leaves its entries behind; the next start lists what of them
// still runs, with their commands, and ends them only when the user says so.
class SessionLedger {
public:
    explicit SessionLedger(KeptValues& state);
    ~SessionLedger();
    SessionLedger(const SessionLedger&) = delete;
    SessionLedger& operator=(const SessionLedger&) = delete;

    // What hosts no longer running left: each process still the one noted then. Entries of a host
    // still running (the window and serve mode side by side) are not listed.
    std::vector<Leftover> leftovers() const;
    // Ends what leftovers() lists and forgets those entries; returns how many it ended.
    int end_leftovers();
    // Forgets those entries and leaves their programs running.
    void leave_leftovers();

    void started(long group, const std::string& cgroup = {});
    // The session's group has ended; what it started and still runs stays noted.
    void ended(long group);
    // Notes the processes started from this host's sessions that are not noted yet, and forgets
    // those that ended.
    void note_descendants();
    // Runs note_descendants() every `every` on a thread of its own, until destroyed.
    void watch(std::chrono::milliseconds every);

private:
    // Drops the entries of hosts no longer running, ending what they left when `end` is true.
    int forget_leftovers(bool end);

    KeptValues& state_;
    mutable std::mutex mutex_;
    Json self_;  // this host: {"pid", "start"}
    std::mutex watch_mutex_;
    std::condition_variable watch_wake_;
    bool stopping_ = false;  // under watch_mutex_
    std::thread watcher_;
};

// leftovers_list, leftovers_end, leftovers_leave.
void register_leftover_commands(CommandTable& table, SessionLedger& ledger);

}  // namespace vexlor
