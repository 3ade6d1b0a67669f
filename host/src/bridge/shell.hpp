#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vexlor {

class CommandTable;
class EventSink;
class MainLoop;

// One way of showing the page: the desktop window or serve mode. The app builds exactly one,
// then the core on the shell's loop and event sink, then opens the shell with the command table.
// A shell knows the command table, the event sink and the shut-down hook; nothing else of the core.
class Shell {
public:
    virtual ~Shell() = default;

    // The thread the shell runs on, and how events reach the page from any thread.
    virtual MainLoop& loop() = 0;
    virtual EventSink& events() = 0;

    // Starts showing the page; the shell adds its own facilities to commands. on_end runs once,
    // on the main thread, when the program must end (the window went, a signal came). Returns
    // why the shell cannot start.
    virtual std::optional<std::string> open(CommandTable& commands, std::function<void()> on_end) = 0;
    // Runs the main loop until stop().
    virtual void run() = 0;
    // Asks the shell to end, as its own close would (on_end follows). Main thread.
    virtual void close() = 0;
    // Called by the shut-down, after the sessions ended: no page hears anything more and the loop
    // is left. Main thread.
    virtual void stop() = 0;
};

}  // namespace vexlor
