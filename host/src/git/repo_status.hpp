#pragma once

#include <string>

#include "base/json.hpp"

namespace vexlor {

class CommandTable;

// {git_installed, is_repo, root, branch, has_commits} for a folder; never fails.
Json repo_status(const std::string& path);

// Makes the folder a repository on "main" with one empty commit; answers its status.
Json init_repo(const std::string& path);

// The Documents folder joined with "Vexlor" and "pet-paradise", created with its parents.
std::string default_project_dir();

void register_repo_commands(CommandTable& table);

}  // namespace vexlor
