#pragma once

#include <string>

namespace vexlor {

// The user's shell, which runs a project's setup and teardown commands: $SHELL when it names an
// existing file by its full path, else sh from PATH.
std::string user_shell();

}  // namespace vexlor
