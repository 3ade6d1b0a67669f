#pragma once

#include <string>
#include <vector>

namespace vexlor {

// The path of this program's executable as it stands now, even after an update renamed a new
// file over it (the kernel then names the old one "PATH (deleted)").
std::string program_path();

// This process's own arguments, argv[0] included.
std::vector<std::string> program_arguments();

// Replaces this process with a fresh start of the executable at program_path(), with the same
// arguments. Call it after the usual shut-down (sessions ended). Returns only when that start
// failed, with the reason.
std::string restart_program();

}  // namespace vexlor
