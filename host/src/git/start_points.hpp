#pragma once

#include <string>

#include "base/json.hpp"

namespace vexlor {

class CommandTable;

// {current, branches, worktrees: [{path, branch}]}: where a new agent can start. The current branch
// is null when HEAD is detached; branches are the local ones, sorted; worktrees leave out the main
// checkout.
Json start_points(const std::string& repo);

// {repo, path, branch, base}: an existing worktree of the repository taken as it is, its base the
// commit it has now. Throws CommandError for the main checkout or a folder that is not one.
Json adopt_worktree(const std::string& repo, const std::string& path);

// Whether the folder is one of the repository's worktrees other than its main checkout.
bool is_linked_worktree(const std::string& root, const std::string& path);

void register_start_point_commands(CommandTable& table);

}  // namespace vexlor
