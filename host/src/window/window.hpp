#pragma once

#include <string>
#include <vector>

namespace vexlor {

struct WindowOptions {
    std::string test_script;          // a file run in the page after its own code; empty for none
    std::vector<std::string> args;    // this run's command line after the program, for a restart
};

// The desktop window: builds the host core, opens the window on the embedded page, runs the GTK
// main loop until the window is gone (every session killed then). Returns the exit code; a
// start-up failure prints why and returns non-zero.
int run_window(const WindowOptions& options);

}  // namespace vexlor
