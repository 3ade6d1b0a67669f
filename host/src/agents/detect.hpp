#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/cli_catalog.hpp"
#include "base/json.hpp"

namespace vexlor {

class CommandTable;
class StateFile;

// A tool that has not answered "--version" by then is killed with everything it started.
inline constexpr std::chrono::seconds version_probe_limit{8};

// The version text of a probe's standard output: its first line, trimmed; nothing when that is
// empty.
std::optional<std::string> version_line(std::string_view output);

// One record {provider, command, installed, path, version} for one tool; without `ask_version`
// the tool is only looked for.
Json probe_tool(const std::string& provider, const std::string& command, bool ask_version = true);

// One record per catalog entry, in its order, with the entry's first-instruction form as "prompt";
// then one per custom agent, which also has "custom" and its "color", and "prompt" only when it
// takes a first instruction. Never fails.
Json detect_clis(std::span<const CliEntry> custom = {});

// detect_clis with the custom agents kept in `settings`.
void register_cli_commands(CommandTable& table, const StateFile& settings);

}  // namespace vexlor
