#pragma once

#include <string>
#include <vector>

namespace vexlor {

// The arguments after "sh" that run the setup commands one after the other through the shell,
// showing each with its number, and then replace themselves with the program. A failure names the
// command and its exit code and asks whether to start the program anyway. The program and its
// arguments are passed as arguments, never read by a shell.
std::vector<std::string> setup_then_run_args(const std::string& shell, const std::vector<std::string>& setup,
                                             const std::string& program, const std::vector<std::string>& args);

}  // namespace vexlor
