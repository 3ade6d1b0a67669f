/*
 * Returns $SHELL when it is usable, else sh as the locator finds it, and /bin/sh when that lookup
 * comes back empty.
 */
#include "base/user_shell.hpp"

#include <cstdlib>
#include <filesystem>

#include "platform/files.hpp"
#include "platform/locator.hpp"

namespace vexlor {

std::string user_shell() {
    const char* shell = std::getenv("SHELL");
    if (shell && *shell && std::filesystem::path(shell).is_absolute() && path_exists(shell)) return shell;
    return locate("sh").value_or("/bin/sh");
}

}  // namespace vexlor
