#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace vexlor {

// How the branch's work already is in the base: by ancestry, by its changes (a squash merge or a
// cherry-pick: merging it would change nothing), or not at all.
enum class Merged { no, ancestor, content };
Merged merged_into(const std::string& root, const std::string& branch, const std::string& base);

// Commits of the branch that deleting it would lose: 0 when its work is in the base, otherwise
// those reachable from no remote-tracking branch and not from the base.
std::uint64_t unsaved_commits(const std::string& root, const std::string& branch, const std::string& base);

// Unused agent worktrees, vexlor branches merged into the base, and stale worktree entries.
Json cleanup_list(const std::string& repo, const std::string& base, const std::vector<std::string>& in_use);

// Deletes the branch (after its worktree when one is given); refuses to lose unsaved commits
// without `confirm`.
void delete_branch(const std::string& repo, const std::string& branch, const std::string& base,
                   const std::string& worktree, bool force, bool confirm);

// Drops the entries of worktrees whose folders are gone; answers the paths dropped.
Json prune_worktrees(const std::string& repo);

}  // namespace vexlor
