#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace vexlor {

class CommandTable;

// A tool that has not answered "--version" by then is killed with everything it started.
inline constexpr std::chrono::seconds version_probe_limit{8};

// The version text of a probe's standard output: its first line, trimmed; nothing when that is
// empty.
std::optional<std::string> version_line(std::string_view output);

// One record {provider, command, installed, path, version} for one tool.
Json probe_tool(const std::string& provider, const std::string& command);

// One record per catalog entry, in its order, with the entry's first-instruction form as "prompt".
// Never fails.
Json detect_clis();

void register_cli_commands(CommandTable& table);

}  // namespace vexlor
