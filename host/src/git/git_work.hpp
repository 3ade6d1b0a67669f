#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/git_runner.hpp"

namespace vexlor {

// The options put before the subcommand of every run of that access. Paths from the page are
// always literal: "*.lua" or ":(top)" name a file, never a pattern.
std::vector<std::string> access_options(GitAccess access);

GitRun git_read(std::string_view folder, const std::vector<std::string>& args, bool raw = false);
GitRun git_change(std::string_view folder, const std::vector<std::string>& args,
                  std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

// The run's output; otherwise throws CommandError with `what` and git's own text after it.
std::string must(GitRun run, std::string_view what);

// The root of the working tree the folder lies in.
std::string worktree_root(std::string_view folder);

// The branch checked out in the working tree, or nothing for a detached HEAD.
std::optional<std::string> checked_out_branch(std::string_view root);

// Whether refs/heads/{name} exists. A name git could read as an option never does.
bool local_branch_exists(std::string_view root, const std::string& name);

// Refuses a path from the page that is empty, absolute or climbs out with "..": it must name a
// file inside the working tree.
void check_relative_path(const std::string& path);

// NUL-separated fields of raw git output, the empty last one dropped.
std::vector<std::string> nul_fields(std::string_view raw);

// A count git printed; 0 for anything else.
std::uint64_t whole_number(std::string_view text);

// "a.lua, b.lua" with at most `limit` names and "and N more".
std::string name_list(const std::vector<std::string>& names, std::size_t limit = 8);

}  // namespace vexlor
