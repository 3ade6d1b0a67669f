#pragma once

#include <vector>

#include "bridge/cli_catalog.hpp"
#include "base/json.hpp"

namespace vexlor {

class StateFile;

// The user's own agent CLIs, kept in the host's settings under this key as a list of
// {name, command, args, resume_args, prompt_args, color}.
inline constexpr const char* custom_agents_key = "custom_agents";

// The setting as it is to be kept: every field checked, missing lists filled in, the colour in
// lower case. Throws CommandError naming the agent and what is wrong with it.
Json check_custom_agents(const Json& value);

// The entries a checked setting describes; null gives none. Throws CommandError as above.
std::vector<CliEntry> custom_agent_entries(const Json& value);

// The entries kept in the settings; a setting that no longer passes the checks (edited by hand)
// gives none and is logged.
std::vector<CliEntry> kept_custom_agents(const StateFile& settings);

}  // namespace vexlor
