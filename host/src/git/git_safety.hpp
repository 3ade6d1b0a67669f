#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlor {

class KeptValues;

// What a repository's own configuration and hooks folder would have git start: what someone else
// wrote into a project that was copied, zipped or shared, as opposed to the user's own git setup.
struct RepoPrograms {
    std::string key;                    // the repository's git folder, shared by all its worktrees
    std::vector<std::string> programs;  // "post-checkout hook", "filter.lfs.clean: git-lfs clean %f"
    std::vector<std::string> filters;   // driver names defined there, switched off in a safe run
    std::vector<std::string> merge_drivers;
    // Every other key of the repository's that names a program (lower-cased as git gives them),
    // each with the value a safe run gives it instead: the user's own setting where there is one.
    std::vector<std::pair<std::string, std::string>> overrides;
    // Credential helpers of the user's own, kept in order when the repository's are cleared.
    std::vector<std::pair<std::string, std::string>> user_helpers;
    // The commands its .vexlor.json has the host run ("setup: wally install"), also in programs:
    // one answer covers both, and a change to them asks again.
    std::vector<std::string> project_commands;
};

// Reads the configuration with `git config` and lists the hooks folder: neither runs anything.
// A folder that is not a repository has none.
RepoPrograms repo_programs(std::string_view folder);

// The options that keep git from starting anything of the repository's for one run: no file-system
// monitor, hooks looked up in an empty folder of the host's, every filter and merge driver blank,
// and every other program the repository names (ssh command, gpg program, credential helpers,
// askpass, editors, pagers, textconv and external diff) put back to the user's own or to none.
std::vector<std::string> safe_run_options(const RepoPrograms& repo);

// The question put to the user about a repository's programs.
std::string trust_question(const std::vector<std::string>& programs);

// The start of the error a changing run answers with while the question is unanswered.
inline constexpr std::string_view trust_needed_error =
    "Vexlor has not asked yet whether to run this repository's programs";

// Where answers are kept, per repository, and where the user's git time limit is: set once at
// start-up. Without them nothing is trusted and the limit is 60 s.
void use_host_files(KeptValues* settings, KeptValues* state);
// The remembered answer: true trusted, false refused, nothing not asked (or asked about other
// project commands than the repository has now).
std::optional<bool> trust_answer(const RepoPrograms& repo);
void record_trust(const RepoPrograms& repo, bool trusted);

// Why the project's own commands (setup, teardown, checks) of the repository at `folder` may not
// run, for the act named in `what` ("setup"); nothing when they may.
std::optional<std::string> project_commands_refusal(std::string_view folder, std::string_view what);

}  // namespace vexlor
