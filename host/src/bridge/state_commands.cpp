/*
 * Registers the commands through which the page reads and writes settings and its own part of the
 * state, and collects the host's notices. Every handler holds the StateStore by reference, so the
 * store must outlive the table. The setting checks are moved into the settings_set handler and are
 * consulted only there.
 */
#include "bridge/state_commands.hpp"

#include <array>
#include <string_view>

#include "base/state_store.hpp"
#include "bridge/command_table.hpp"

namespace vexlor {

namespace {

// The parts of the state the page owns; the rest (agents, trust decisions) belongs to the host's
// own features and is changed only through their commands.
constexpr std::array<std::string_view, 3> page_state_keys = {"projects", "layout", "page"};

// Only the three listed keys pass. Any other name, an empty one included, fails with CommandError,
// so the page cannot reach the host's own parts of the state.
std::string page_state_key(const Args& args) {
    std::string key = args.text("key");
    for (auto allowed : page_state_keys)
        if (key == allowed) return key;
    throw CommandError("unknown state key \"" + key + "\"");
}

std::string setting_key(const Args& args) {
    std::string key = args.text("key");
    if (key.empty()) throw CommandError("a setting needs a name");
    return key;
}

}  // namespace

void register_state_commands(CommandTable& table, StateStore& store, std::map<std::string, SettingCheck> checks) {
    table.add("settings_get", [&store](const Args&) { return store.settings().all(); });
    table.add("settings_set", [&store, checks = std::move(checks)](const Args& args) {
        const std::string key = setting_key(args);
        Json value = args.value("value");
        // A null value skips the check, so a setting can always be removed. A check may throw
        // CommandError, or return a changed value, which is what gets stored.
        if (auto check = checks.find(key); check != checks.end() && !value.is_null()) value = check->second(value);
        store.settings().set(key, std::move(value));
        return Json(nullptr);
    });
    table.add("state_get", [&store](const Args& args) { return store.state().get(page_state_key(args)); });
    table.add("state_set", [&store](const Args& args) {
        store.state().set(page_state_key(args), args.value("value"));
        return Json(nullptr);
    });
    table.add("host_notices", [&store](const Args&) {
        Json out = Json::array();
        for (auto& text : store.take_notices()) out.push_back(std::move(text));
        return out;
    });
}

}  // namespace vexlor
