#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor {

class CommandTable;

// The `checks` list of a folder's .vexlor.json: command lines run after each of an agent's turns.
// A missing file or a file without the key gives none; a file that is not JSON, or a list that
// holds anything but text, throws CommandError saying so.
std::vector<std::string> read_project_checks(const std::string& root);

// A check's command line as a program and its arguments, with no shell in between: words split at
// spaces and tabs, '...' taken literally, "..." with \" and \\ inside, a backslash outside quotes
// taking the next character as it is. Throws CommandError for an unclosed quote or an empty line.
std::vector<std::string> split_command_line(std::string_view line);

// Why the project's checks at `root` may not run (the user has not trusted its programs), or nothing.
using CheckRefusal = std::function<std::optional<std::string>(const std::string& root)>;

// checks_list {root} -> [{text, program, args} or {text, problem}]
void register_check_commands(CommandTable& table, CheckRefusal refusal);

}  // namespace vexlor
