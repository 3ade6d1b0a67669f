#include "app/restart.hpp"

#include <iostream>

#include "bridge/command_table.hpp"
#include "bridge/facilities.hpp"
#include "platform/relaunch.hpp"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace vexlor {

void Restart::register_command(CommandTable& table, std::function<void()> ask_to_end) {
#if defined(_WIN32)
    // Nothing on Windows relaunches yet: the name stays unknown there.
    (void)table;
    (void)ask_to_end;
#else
    executable_ = program_path();
    table.add(std::string(facility::process_restart), [this, ask_to_end = std::move(ask_to_end)](const Args&) -> Json {
        // Judged before anything ends: a restart that cannot happen must not cost the sessions.
        if (executable_.empty() || ::access(executable_.c_str(), X_OK) != 0)
            throw CommandError("cannot restart: the program file " + executable_ + " cannot be run");
        requested_ = true;
        // After the answer has gone out, not under the request that asked.
        ask_to_end();
        return nullptr;
    });
#endif
}

int Restart::start_again() const {
#if defined(_WIN32)
    return 1;
#else
    if (form_ == Form::in_place) {
        const std::string error = restart_in_place();
        std::cerr << "vexlor: " << error << "\n";
        return 1;
    }
    if (auto error = start_detached(executable_, args_)) {
        std::cerr << "vexlor: could not start " << executable_ << " again: " << *error << "\n";
        return 1;
    }
    return 0;
#endif
}

}  // namespace vexlor
