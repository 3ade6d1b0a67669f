/*
 * Answers the app_info command with a JSON object holding this build's version, operating system
 * and architecture, all taken from build-time constants.
 */
#include "app/app_info.hpp"

#include "build_config.hpp"
#include "bridge/command_table.hpp"
#include "platform/target.hpp"

namespace vexlor {

Json app_info() {
    Json info = Json::object();
    info["version"] = build::version;
    info["os"] = target_os;
    info["arch"] = target_arch;
    return info;
}

void register_app_commands(CommandTable& table) {
    table.add("app_info", [](const Args&) { return app_info(); });
}

}  // namespace vexlor
