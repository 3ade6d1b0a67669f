#pragma once

namespace vexlor {

class CommandTable;
class StateStore;

// settings_get, settings_set, state_get, state_set and host_notices: what the page keeps through
// the host, so that the window and serve mode on any port show the same projects and layout.
void register_state_commands(CommandTable& table, StateStore& store);

}  // namespace vexlor
