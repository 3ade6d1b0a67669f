#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vexlor {

// The environment every program the host starts gets: the host's own, less what the host set
// for itself alone (the window's renderer choice), which programs see as it was before.

// Sets a variable for the host alone. Any thread.
void set_for_host_only(const std::string& name, const std::string& value);
// "NAME=value" entries for a program. Any thread.
std::vector<std::string> program_environment();
// The variables set for the host alone, each with the value programs get: none, or the one it had.
std::map<std::string, std::optional<std::string>> host_only_variables();

}  // namespace vexlor
