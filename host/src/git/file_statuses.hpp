#pragma once

#include <string>

#include "base/json.hpp"

namespace vexlor {

class CommandTable;

// [{path, status}] for every changed or untracked file of the folder's repository; empty outside one.
Json file_statuses(const std::string& path);

void register_file_status_commands(CommandTable& table);

}  // namespace vexlor
