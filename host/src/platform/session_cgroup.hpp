#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vexlor {

// A cgroup (v2) of a session's own, made beside the program's own where the system lets this
// user (a desktop session's application scope, which systemd hands to the user): every process the
// session starts stays in it, whatever group or session it moves itself to.

// The folder of a new, empty cgroup named `name`, or nothing where none can be made.
std::optional<std::string> make_session_cgroup(const std::string& name);

// The processes in the cgroup at `folder` now; empty when it is gone.
std::vector<long> cgroup_processes(const std::string& folder);

// Removes the cgroup once no process is left in it; false while some are, or on failure.
bool remove_session_cgroup(const std::string& folder);

}  // namespace vexlor
