#include "platform/session_cgroup.hpp"

namespace vexlor {

// Windows keeps a session's processes together in a job object instead.
std::optional<std::string> make_session_cgroup(const std::string&) { return std::nullopt; }
std::vector<long> cgroup_processes(const std::string&) { return {}; }
bool remove_session_cgroup(const std::string&) { return false; }

}  // namespace vexlor
