#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vexlor {

// The path of this program's executable as it stands now, even after an update renamed a new
// file over it (the kernel then names the old one "PATH (deleted)").
std::string program_path();

// This process's own arguments, argv[0] included.
std::vector<std::string> program_arguments();

// Replaces this process with a fresh start of the executable at program_path(), with the same
// arguments and nothing of this run's descriptors but the standard ones. Returns only when that
// start failed, with the reason.
std::string restart_in_place();

// Starts program with args as a process of its own that outlives this one, inheriting no open
// descriptor but the standard ones. Returns the system's text when it cannot be started.
std::optional<std::string> start_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace vexlor
