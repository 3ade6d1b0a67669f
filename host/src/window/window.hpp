#pragma once

#include <memory>
#include <string>

namespace vexlor {

class Shell;

struct WindowOptions {
    std::string test_script;          // a file run in the page after its own code; empty for none
    bool software_rendering = false;  // no GPU: the shell found no render node and draws in software
};

// The desktop window on the embedded page. Nothing when it cannot be shown (no display, an
// unreadable test script), with the reason in error; nothing with an empty error when another
// start of the program already shows the window and has been asked to come to the front.
std::unique_ptr<Shell> make_window_shell(const WindowOptions& options, std::string& error);

}  // namespace vexlor
