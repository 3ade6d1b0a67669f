#pragma once

#include <functional>
#include <map>
#include <string>

#include "base/json.hpp"

namespace vexlor {

class CommandTable;
class StateStore;

// A setting's check: the value to keep, or a CommandError saying what is wrong with it.
using SettingCheck = std::function<Json(const Json&)>;

// settings_get, settings_set, state_get, state_set and host_notices: what the page keeps through
// the host, so that the window and serve mode on any port show the same projects and layout.
// A setting with a check is kept only as its check gives it back; removing it (null) is always
// allowed.
void register_state_commands(CommandTable& table, StateStore& store, std::map<std::string, SettingCheck> checks = {});

}  // namespace vexlor
