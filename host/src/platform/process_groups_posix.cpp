#include "platform/process_groups.hpp"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace vexlor {

long current_process_id() { return static_cast<long>(::getpid()); }

std::optional<std::uint64_t> process_start_time(long pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    // The program name, field 2, may hold spaces and parentheses: count from its last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    std::string field;
    // Fields 3 to 21, then the start time.
    for (int i = 3; i <= 21; ++i)
        if (!(rest >> field)) return std::nullopt;
    std::uint64_t start = 0;
    if (!(rest >> start)) return std::nullopt;
    return start;
}

bool end_group_started_at(long group, std::uint64_t start) {
    if (group <= 1) return false;
    const auto now = process_start_time(group);
    if (!now || *now != start) return false;
    return ::kill(-static_cast<pid_t>(group), SIGKILL) == 0;
}

void become_child_subreaper() {
#if defined(__linux__)
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
#endif
}

}  // namespace vexlor
