/*
 * Answers where a new agent can start and lets an existing worktree be adopted, both built on one
 * parse of git's porcelain worktree list. listed_worktrees turns that output into path and branch
 * pairs with the main checkout first, so start_points and is_linked_worktree skip index 0 and
 * adopt_worktree refuses it. Paths are compared through canonical_form, so a link or a trailing
 * slash still matches the path git lists. Each entry point first resolves the repository's top
 * level, so any folder inside a checkout works as the repo argument.
 */
#include "git/start_points.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "bridge/command_table.hpp"
#include "git/git_runner.hpp"
#include "git/git_work.hpp"
#include "platform/files.hpp"

namespace vexlor {

namespace {

// One entry of the worktree list; an entry whose path stays empty is never kept.
struct Listed {
    std::string path, branch;  // branch: short name, empty when detached
};

// "worktree list --porcelain -z": the main checkout first.
std::vector<Listed> listed_worktrees(const std::string& root) {
    // With -z every attribute is its own NUL-ended field and an empty field ends a record; the
    // offsets 9 and 18 are the lengths of "worktree " and "branch refs/heads/", so "branch
    // refs/heads/feat/x" gives "feat/x". A detached entry has no branch line, so its branch stays
    // empty.
    std::vector<Listed> out;
    Listed current;
    for (const std::string& field : nul_fields(
             must(git_read(root, {"worktree", "list", "--porcelain", "-z"}, true), "could not list worktrees"))) {
        if (field.empty()) {
            if (!current.path.empty()) out.push_back(std::move(current));
            current = {};
        } else if (field.rfind("worktree ", 0) == 0) {
            current.path = field.substr(9);
        } else if (field.rfind("branch refs/heads/", 0) == 0) {
            current.branch = field.substr(18);
        }
    }
    // Keeps the last record when the output does not end with an empty field.
    if (!current.path.empty()) out.push_back(std::move(current));
    return out;
}

// Paths compared as the file system sees them: a link or a trailing slash is the same folder.
std::string canonical_form(const std::string& path) {
    // weakly_canonical resolves the part of the path that exists even if the rest does not; on
    // error the raw text is compared as given.
    std::error_code ec;
    const auto canonical = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : canonical.generic_string();
}

}  // namespace

Json start_points(const std::string& repo) {
    const std::string root = git_output(repo, {"rev-parse", "--show-toplevel"});
    Json answer = Json::object();
    // symbolic-ref fails when HEAD is detached; that failure is read as no current branch, not
    // thrown.
    GitRun current = run_git(root, {"symbolic-ref", "--quiet", "--short", "HEAD"});
    answer["current"] = current.ok ? Json(current.text) : Json(nullptr);
    std::vector<std::string> branches;
    // The format puts a NUL after each name and for-each-ref still ends each line with a newline,
    // so every name after the first starts with "\n", which is stripped; the last field is only
    // that newline and is dropped as empty.
    for (std::string& name :
         nul_fields(must(git_read(root, {"for-each-ref", "--format=%(refname:short)%00", "refs/heads/"}, true),
                         "could not list branches"))) {
        while (!name.empty() && (name.front() == '\n' || name.front() == '\r')) name.erase(0, 1);
        if (!name.empty()) branches.push_back(std::move(name));
    }
    std::sort(branches.begin(), branches.end());
    answer["branches"] = branches;
    Json worktrees = Json::array();
    const std::vector<Listed> listed = listed_worktrees(root);
    // Starts at 1 to leave out the main checkout.
    for (std::size_t i = 1; i < listed.size(); ++i)
        worktrees.push_back(
            {{"path", listed[i].path}, {"branch", listed[i].branch.empty() ? Json(nullptr) : Json(listed[i].branch)}});
    answer["worktrees"] = std::move(worktrees);
    return answer;
}

Json adopt_worktree(const std::string& repo, const std::string& path) {
    const std::string root = git_output(repo, {"rev-parse", "--show-toplevel"});
    const std::string wanted = canonical_form(path);
    const std::vector<Listed> listed = listed_worktrees(root);
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (canonical_form(listed[i].path) != wanted) continue;
        // A match at index 0 is the main checkout itself.
        if (i == 0)
            throw CommandError("the main checkout is not a worktree to adopt; start the agent in the folder instead");
        // git keeps listing a worktree whose folder was deleted, so the folder is checked before
        // it is adopted.
        if (!is_folder(listed[i].path)) throw CommandError("the worktree " + listed[i].path + " is missing");
        Json record = Json::object();
        record["repo"] = root;
        record["path"] = listed[i].path;
        record["branch"] = listed[i].branch.empty() ? Json(nullptr) : Json(listed[i].branch);
        // The base is the full commit id HEAD points at now.
        record["base"] = git_output(listed[i].path, {"rev-parse", "HEAD"});
        return record;
    }
    throw CommandError(path + " is not a worktree of " + root);
}

bool is_linked_worktree(const std::string& root, const std::string& path) {
    const std::string wanted = canonical_form(path);
    const std::vector<Listed> listed = listed_worktrees(root);
    // Index 0 is skipped, so the main checkout never counts as linked.
    for (std::size_t i = 1; i < listed.size(); ++i)
        if (canonical_form(listed[i].path) == wanted) return true;
    return false;
}

void register_start_point_commands(CommandTable& table) {
    // Registered with add, not add_async, so these run where the table runs its synchronous
    // commands.
    table.add("git_start_points", [](const Args& args) { return start_points(args.text("repo")); });
    table.add("worktree_adopt", [](const Args& args) {
        const std::string repo = args.text("repo");
        return adopt_worktree(repo, args.text("path"));
    });
}

}  // namespace vexlor
