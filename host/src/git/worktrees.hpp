#pragma once

#include <string>
#include <string_view>

#include "base/json.hpp"

namespace vexlor {

class CommandTable;

// The folder-and-branch-safe form of a name: ASCII letters (lower-cased) and digits kept, every
// other character "-", dashes stripped from both ends, "agent" when nothing is left.
std::string worktree_name(std::string_view name);

// Keeps the worktrees folder out of git's view through the exclude file of the common git folder.
void exclude_worktrees_folder(const std::string& root);

// {repo, path, branch, base}: a new worktree on a new branch from HEAD, or from the local branch
// `from`; with `existing`, on that local branch itself and no new branch is made.
Json create_worktree(const std::string& repo, const std::string& name, const std::string& from = {},
                     const std::string& existing = {});

// Removes the worktree; its branch and commits stay.
void remove_worktree(const std::string& repo, const std::string& path, bool force);

// {files: [{status, path}], commits, added, removed}: lines from the base to the working tree,
// untracked files counted as added.
Json worktree_changes(const std::string& path, const std::string& base);

void register_worktree_commands(CommandTable& table);

}  // namespace vexlor
