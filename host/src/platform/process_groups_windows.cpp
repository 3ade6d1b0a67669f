#include "platform/process_groups.hpp"

#include "platform/win32.hpp"

namespace vexlor {

// Not offered on Windows, where a session's processes live in a job object instead of a group.
long current_process_id() { return static_cast<long>(::GetCurrentProcessId()); }
std::optional<std::uint64_t> process_start_time(long) { return std::nullopt; }
bool end_group_started_at(long, std::uint64_t) { return false; }
std::vector<ProcessEntry> list_processes() { return {}; }
bool process_still_running(long, std::uint64_t) { return false; }
std::string process_command(long, std::size_t) { return {}; }
bool end_process_started_at(long, std::uint64_t) { return false; }
void become_child_subreaper() {}
int reap_adopted_orphans() { return 0; }

}  // namespace vexlor
