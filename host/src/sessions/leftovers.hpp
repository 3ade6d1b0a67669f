#pragma once

#include <cstdint>
#include <mutex>

#include "base/json.hpp"

namespace vexlor {

class StateFile;

// The process groups the host's sessions run in, kept in the state file under "running" while
// they run. A host that dies without ending them (SIGKILL, a crash) leaves its entries behind, and
// the next start ends those groups: a program that ignores SIGHUP would otherwise run on unseen.
class SessionLedger {
public:
    explicit SessionLedger(StateFile& state);

    // Ends the groups recorded by hosts no longer running, each only if its leader is still the
    // process that was started then; returns how many it ended. Entries of a host still running
    // (the window and serve mode side by side) are left alone.
    int end_leftovers();
    void started(long group);
    void ended(long group);

private:
    StateFile& state_;
    std::mutex mutex_;
    Json self_;  // this host: {"pid", "start"}
};

}  // namespace vexlor
