#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vexlor {

// When a process started, in the system's own units (clock ticks since boot on Linux): with the
// process id it tells the process apart from a later one given the same id. Nothing when the
// process is gone or the system does not say.
std::optional<std::uint64_t> process_start_time(long pid);

// This process's id.
long current_process_id();

// Ends the process group `group` (SIGKILL) only when its leader is still the process that started
// at `start`; true when it was signalled.
bool end_group_started_at(long group, std::uint64_t start);

// Makes this process the reaper of its descendants' orphans, where the system offers it, so that
// a session's grandchildren stay in reach while the host runs.
void become_child_subreaper();

// Collects the exit of each process this one adopted as their reaper and that has ended; returns
// how many. Only by explicit id, and never a child of its own: those are waited for by whoever
// started them (terminal sessions, the process runner, GLib and the web view's helpers), so a
// zombie is taken only when it cannot be one of them (see the rule where it is defined).
int reap_adopted_orphans();

}  // namespace vexlor
