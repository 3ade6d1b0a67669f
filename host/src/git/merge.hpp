#pragma once

#include <functional>
#include <string>

#include "base/json.hpp"

namespace vexlor {

// Reports a step of a long run to the page ("merging vexlor/claude into main").
using Progress = std::function<void(const std::string& step)>;

struct MergeRequest {
    std::string repo;     // the checkout where the base branch is checked out
    std::string path;     // the agent's worktree, on the branch
    std::string branch;   // the agent's branch
    std::string base;     // the branch to merge into
    std::string method;   // merge, squash or rebase
    std::string message;  // for the merge or squash commit; empty: a message made from the branch
};

// Brings the branch into the base, or changes nothing at all (see review_commands.cpp).
Json merge_branch(const MergeRequest& request, const Progress& progress);

// The files a merge of `theirs` into `ours` conflicts in, found without touching any checkout;
// nothing when they merge cleanly. `clean_tree` gets the tree of a clean merge. Fails when this
// git cannot merge in memory (before 2.38).
struct TreeMerge {
    bool known = false;  // false: this git cannot tell
    bool conflicts = false;
    std::vector<std::string> files;  // conflicting files
    std::string tree;                // the merged tree when clean
};
TreeMerge merge_in_memory(const std::string& root, const std::string& ours, const std::string& theirs);

}  // namespace vexlor
