#pragma once

#include "base/json.hpp"

namespace vexlor {

class CommandTable;

// {version, os, arch} of this build.
Json app_info();
void register_app_commands(CommandTable& table);

}  // namespace vexlor
