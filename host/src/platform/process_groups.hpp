#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexlor {

// When a process started, in the system's own units (clock ticks since boot on Linux): with the
// process id it tells the process apart from a later one given the same id. Nothing when the
// process is gone or the system does not say.
std::optional<std::uint64_t> process_start_time(long pid);

// Whether the process `pid` that started at `start` still runs: not gone, not a zombie waiting
// for its parent, and not another process given the same id since.
bool process_still_running(long pid, std::uint64_t start);

// This process's id.
long current_process_id();

// Ends the process group `group` (SIGKILL) only when its leader is still the process that started
// at `start`; true when it was signalled.
bool end_group_started_at(long group, std::uint64_t start);

// A process as the system lists it.
struct ProcessEntry {
    long pid = 0, parent = 0, group = 0, session = 0;
    std::uint64_t start = 0;
};

// Every process the system lists; empty where it lists none (Windows: sessions live in job objects).
std::vector<ProcessEntry> list_processes();

// The process's command line, its arguments joined by spaces and cut at `limit` bytes; empty
// when it is gone or hides it.
std::string process_command(long pid, std::size_t limit = 300);

// Ends the process `pid` (SIGKILL) only when it is still the process that started at `start`;
// true when it was signalled.
bool end_process_started_at(long pid, std::uint64_t start);

// Makes this process the reaper of its descendants' orphans, where the system offers it, so that
// a session's grandchildren stay in reach while the host runs.
void become_child_subreaper();

// Collects the exit of each process this one adopted as their reaper and that has ended; returns
// how many. Only by explicit id, and never a child of its own: those are waited for by whoever
// started them (terminal sessions, the process runner, GLib and the web view's helpers), so a
// zombie is taken only when it cannot be one of them (see the rule where it is defined).
int reap_adopted_orphans();

}  // namespace vexlor
