#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor {

// The command locator: the full path of the file a command name runs, or nothing. Detection and
// terminal sessions share it, so a session runs exactly the file detection reported.
// On Linux: a name with more than one path component is taken against the current folder;
// otherwise the folders of PATH are tried in order and the first executable regular file (or a
// link to one) wins.
std::optional<std::string> locate(std::string_view name);

// The same search over a PATH value of the caller's.
std::optional<std::string> locate_in(std::string_view name, std::string_view path_env);

// What to start for a located file: the program and its full argument list.
struct LaunchForm {
    std::string program;
    std::vector<std::string> args;
};

// On Linux the located file runs directly.
LaunchForm launch_form(const std::string& path, std::vector<std::string> args);

}  // namespace vexlor
