/*
 * Registers each command whose facility is "window" as one that throws a CommandError with a fixed
 * refusal text, so it is not an unknown name.
 */
#include "serve/browser_facilities.hpp"

#include "bridge/command_table.hpp"
#include "bridge/facilities.hpp"

namespace vexlor {

void register_browser_facilities(CommandTable& table) {
    for (const contract::CommandSpec& spec : contract::commands) {
        if (spec.facility != "window") continue;
        table.add(std::string(spec.name),
                  [](const Args&) -> Json { throw CommandError("not available in the browser"); });
    }
}

}  // namespace vexlor
