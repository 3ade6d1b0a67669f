#pragma once

#include <optional>
#include <string>

#include "git/merge.hpp"
#include "base/json.hpp"

namespace vexlor {

// The web page that starts a pull request (GitHub) or merge request (GitLab) of `branch` into
// `base` for a remote URL in any of git's forms (https, ssh://, scp-like "git@host:owner/repo");
// nothing for a host of neither kind or a local path. Credentials in the URL never reach the
// answer.
std::optional<std::string> compare_url(const std::string& remote_url, const std::string& base,
                                       const std::string& branch);

// `git push -u remote branch` from the agent's worktree; {remote, branch, text}.
Json push_branch(const std::string& path, const std::string& remote, const std::string& branch,
                 const Progress& progress);

// Pushes, then opens the pull request with gh when it is installed and signed in, otherwise
// answers the compare page: {url, created, text}.
Json pull_request(const std::string& path, const std::string& base, const std::string& remote, const std::string& title,
                  const std::string& body, const Progress& progress);

}  // namespace vexlor
