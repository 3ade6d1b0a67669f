#pragma once

#include <string>
#include <vector>

namespace vexlor {

struct Options;

// The program: picks one shell, builds the core and the updater on it, runs until the shell
// ends, shuts down in the one order, and restarts when the page asked. args: the command line
// after the program. Returns the exit code.
int run_app(const Options& options, std::vector<std::string> args);

}  // namespace vexlor
