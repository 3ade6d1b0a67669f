/*
 * Registers the window and dialog command names with handlers that each throw a CommandError
 * saying they are not available in the browser, so any call to them fails with that message.
 */
#include "shell/browser_facilities.hpp"

#include "lib/command_table.hpp"

namespace vexlor {

void register_browser_facilities(CommandTable& table) {
    static constexpr const char* names[] = {
        "window.minimize", "window.toggle_maximize", "window.close",   "window.start_dragging",
        "window.is_maximized", "dialog.open",        "dialog.message", "dialog.confirm",
    };
    for (const char* name : names)
        table.add(name, [](const Args&) -> Json { throw CommandError("not available in the browser"); });
}

}  // namespace vexlor
