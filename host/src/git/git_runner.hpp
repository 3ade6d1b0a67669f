#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor {

// The answer of one git run.
struct GitRun {
    bool ok = false;
    // On success the output (decoded and trimmed, or raw bytes when asked for); otherwise the
    // error text: git's own, "git is not installed", or "git {arguments} failed".
    std::string text;
    // The exit status when git exited, -1 otherwise: some runs answer through it ("merge-tree"
    // exits 1 for a conflict, "diff --quiet" for a difference).
    int exit_code = -1;
    // Standard output of a run that failed, raw: where "merge-tree" lists the conflicting files.
    std::string failed_output;
};

// How a run touches the repository. A read never starts anything the repository names (hooks,
// filters, a file-system monitor); a change does only once the user trusted that repository, and
// is refused until the user was asked.
enum class GitAccess { read, change };

struct GitOptions {
    bool raw = false;  // standard output left as raw bytes: for the NUL-separated formats
    GitAccess access = GitAccess::read;
    // Sent as given: only for the runs that cannot start anything (reading the configuration).
    bool plain = false;
    // Past this git and whatever it started are ended: a push that waits for a password no one
    // can type must not hold a worker for ever. Unset: the user's setting, 60 s by default.
    std::optional<std::chrono::milliseconds> time_limit;
};

// Runs git with "-C", the folder, the options of its access, then the arguments: found on PATH, started directly with
// an argument array, never through a shell, standard input empty. An empty folder is refused rather than handed to git,
// which would read it as "stay where you are".
GitRun run_git(std::string_view folder, const std::vector<std::string>& args);

// The same, with standard output left as raw bytes: for the NUL-separated formats.
GitRun run_git_raw(std::string_view folder, const std::vector<std::string>& args);

// The same with options.
GitRun run_git(std::string_view folder, const std::vector<std::string>& args, const GitOptions& options);

// The output of a run that must succeed; throws CommandError with the error text otherwise.
std::string git_output(std::string_view folder, const std::vector<std::string>& args);

// The limit of a run that sets none: the setting "git_timeout_seconds", 60 s when unset or invalid.
std::chrono::milliseconds default_git_time_limit();

// Whether the git program can be started at all, without "-C" or a working folder.
bool git_starts();

}  // namespace vexlor
