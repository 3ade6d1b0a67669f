#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vexlor {

// Starts program with args as a process of its own that outlives this one, inheriting no open
// descriptor but the standard ones. Returns the system's text when it cannot be started.
std::optional<std::string> start_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace vexlor
