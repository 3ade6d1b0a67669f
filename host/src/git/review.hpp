#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace vexlor {

// One changed file of a diff. Binary files carry no line counts.
struct FileChange {
    std::string path;
    std::string old_path;  // before a rename or copy; empty otherwise
    std::string state;     // added, modified, deleted, renamed, copied, type_changed, unmerged, untracked
    std::uint64_t added = 0;
    std::uint64_t removed = 0;
    bool binary = false;
};

// Lines added and removed from a commit to the working tree, untracked files included; nothing
// when the commit names none. `folder` is the working tree's root.
struct LineTotals {
    std::uint64_t added = 0;
    std::uint64_t removed = 0;
};
LineTotals line_totals(const std::string& folder, const std::string& commit);

// The commit a base (a branch name or any commit) names, or nothing.
std::optional<std::string> resolve_commit(const std::string& root, const std::string& rev);

// The review record of an agent's working tree against its base (see review_commands.cpp).
Json review_changes(const std::string& path, const std::string& base);

// Old and new text of one file for a diff view.
Json file_diff(const std::string& path, const std::string& base, const std::string& file, const std::string& old_path,
               const std::string& area, std::uint64_t limit);

// Commits all changes, or only the given files; answers {commit, text}.
Json commit_changes(const std::string& path, const std::string& message, const std::vector<std::string>& files);

// Puts one file back as HEAD has it (index too), or deletes it when git does not track it.
void discard_file(const std::string& path, const std::string& file, const std::string& old_path);

}  // namespace vexlor
