#pragma once

#include <memory>

#include "bridge/command_table.hpp"
#include "base/worker_pool.hpp"
#include "base/state_store.hpp"

namespace vexlor {

class AgentRecords;
class EventSink;
class MainLoop;
class OrphanReaper;
class Scrollback;
class SessionLedger;
class SessionRegistry;
class UsageWatch;

// Everything the page talks to, independent of how the page is shown: the command table and the
// state behind it. Built once by the shell, on the main thread.
class HostCore {
public:
    HostCore(MainLoop& loop, EventSink& events);
    ~HostCore();
    HostCore(const HostCore&) = delete;
    HostCore& operator=(const HostCore&) = delete;

    CommandTable& commands() { return commands_; }
    MainLoop& loop() { return loop_; }
    EventSink& events() { return events_; }
    StateStore& state() { return state_; }
    SessionRegistry& sessions() { return *sessions_; }

    // Ends every terminal session: the window hook and shut-down call this.
    void kill_all_sessions();

private:
    MainLoop& loop_;
    EventSink& events_;
    StateStore state_;
    WorkerPool pool_;
    CommandTable commands_;
    std::unique_ptr<AgentRecords> agents_;
    std::unique_ptr<UsageWatch> usage_;
    std::unique_ptr<SessionLedger> ledger_;
    std::unique_ptr<Scrollback> scrollback_;
    // Before the sessions: it outlives them, to collect their orphans' exits.
    std::unique_ptr<OrphanReaper> reaper_;
    // Last, so that its sessions end and its threads are joined before anything they use goes.
    std::unique_ptr<SessionRegistry> sessions_;
};

}  // namespace vexlor
