#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vexlor {

class CommandTable;

// The one restart path. process.restart only asks: the page gets its answer, the usual
// shut-down runs (every session ends), and then the program starts again with the same
// arguments. How it starts again follows the shell:
//   in place  (serve mode): the same process runs the executable anew, so whatever started it
//             (a terminal, a script, a supervisor) keeps it and reads its new address line;
//   detached  (the window): a process of its own, so this run ends with 0, as closing would.
class Restart {
public:
    enum class Form { in_place, detached };

    // args: this run's command line after the program.
    Restart(Form form, std::vector<std::string> args) : form_(form), args_(std::move(args)) {}

    // Adds process.restart; ask_to_end ends the program the usual way.
    void register_command(CommandTable& table, std::function<void()> ask_to_end);

    bool requested() const { return requested_; }
    // After the shut-down. Returns the exit code when the new start failed (it says why).
    int start_again() const;

private:
    Form form_;
    std::vector<std::string> args_;
    std::string executable_;
    bool requested_ = false;
};

}  // namespace vexlor
