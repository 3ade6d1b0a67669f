/*
 * Finds and removes what agent work leaves in a repository: worktrees under .vexlor/worktrees that
 * no session uses, vexlor/ branches whose work is already in a base branch, and worktree entries
 * git reports as prunable. cleanup_list parses git's worktree listing and compares normalized
 * paths with the in-use set. It then asks merged_into about each branch, and unsaved_commits about
 * each unused worktree's branch. delete_branch repeats the unsaved check itself before removing
 * anything.
 */
#include "git/cleanup.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "git/git_work.hpp"
#include "git/merge.hpp"
#include "git/status_entries.hpp"
#include "git/worktrees.hpp"
#include "bridge/command_table.hpp"
#include "base/text.hpp"

namespace vexlor {

namespace fs = std::filesystem;

namespace {

// One record of the porcelain listing. A "prunable" field sets both prunable and prune_reason, and
// the reason may be empty.
struct WorktreeEntry {
    std::string path;
    std::string branch;  // short name; empty when detached
    bool prunable = false;
    std::string prune_reason;
};

// "worktree list --porcelain -z": attribute fields, each record ended by an empty field.
std::vector<WorktreeEntry> list_worktrees(const std::string& root) {
    std::vector<WorktreeEntry> entries;
    const auto fields =
        nul_fields(must(git_read(root, {"worktree", "list", "--porcelain", "-z"}, true), "could not list worktrees"));
    WorktreeEntry current;
    // Matches a field starting with key and copies what follows the separating space. "branch
    // refs/heads/x" gives "refs/heads/x", and a bare "prunable" gives an empty string.
    auto take = [&](std::string_view field, std::string_view key, std::string& into) {
        if (field.substr(0, key.size()) != key) return false;
        into = field.size() > key.size() ? std::string(field.substr(key.size() + 1)) : std::string();
        return true;
    };
    for (const std::string& f : fields) {
        // An empty field ends a record; a record without a worktree path is dropped.
        if (f.empty()) {
            if (!current.path.empty()) entries.push_back(std::move(current));
            current = {};
            continue;
        }
        std::string value;
        if (take(f, "worktree", value))
            current.path = value;
        else if (take(f, "branch", value))
            current.branch = value.rfind("refs/heads/", 0) == 0 ? value.substr(11) : value;
        else if (take(f, "prunable", value)) {
            current.prunable = true;
            current.prune_reason = value;
        }
    }
    // The last record is kept even without a closing empty field. Only the entries after the first
    // are then sorted by path, so the main worktree stays first.
    if (!current.path.empty()) entries.push_back(std::move(current));
    // git lists them in the order its folder gives; the page gets a stable one.
    std::sort(entries.begin() + (entries.empty() ? 0 : 1), entries.end(),
              [](const WorktreeEntry& a, const WorktreeEntry& b) { return a.path < b.path; });
    return entries;
}

// weakly_canonical resolves links and dot parts even when the tail of the path does not exist. On
// error the path is kept as given, and comparisons fall back to the exact text.
std::string same_form(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(path, ec);
    return ec ? path : p.string();
}

// Strictly below the folder, and only with '/' as separator: "/a/b" is under "/a", but "/a" and
// "/ab" are not.
bool under(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// plural(1, "commit", "commits") gives "1 commit"; plural(3, ...) gives "3 commits".
std::string plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

Merged merged_into(const std::string& root, const std::string& branch, const std::string& base) {
    const std::string b = "refs/heads/" + branch, m = "refs/heads/" + base;
    // The cheap ancestry test comes first; --is-ancestor succeeds when the branch tip is reachable
    // from the base.
    if (git_read(root, {"merge-base", "--is-ancestor", b, m}).ok) return Merged::ancestor;
    // Merging the branch would leave the base's tree as it is: every change it makes is there.
    const TreeMerge trial = merge_in_memory(root, m, b);
    if (!trial.known || trial.conflicts) return Merged::no;
    GitRun tree = git_read(root, {"rev-parse", "--verify", "--quiet", m + "^{tree}"});
    return tree.ok && tree.text == trial.tree ? Merged::content : Merged::no;
}

std::uint64_t unsaved_commits(const std::string& root, const std::string& branch, const std::string& base) {
    // Work already in the base counts as nothing to lose, even when rev-list would still count the
    // squash-merged commits.
    if (merged_into(root, branch, base) != Merged::no) return 0;
    // Counts commits reachable from the branch but from neither the base nor any remote-tracking
    // ref, so pushed commits never count.
    return whole_number(must(
        git_read(root, {"rev-list", "--count", "refs/heads/" + branch, "--not", "refs/heads/" + base, "--remotes"}),
        "could not count the branch's commits"));
}

Json cleanup_list(const std::string& repo, const std::string& base, const std::vector<std::string>& in_use) {
    const std::string root = worktree_root(repo);
    if (!local_branch_exists(root, base)) throw CommandError("no branch named " + base);
    // Both sides pass through same_form, so a path git reports and one the page sends compare
    // equal despite links.
    const std::string agents_folder = same_form(root + "/.vexlor/worktrees");
    std::set<std::string> used;
    for (const std::string& p : in_use) used.insert(same_form(p));

    Json unused = Json::array(), stale = Json::array(), branches = Json::array();
    std::set<std::string> busy_branches;  // checked out where deleting them is not on offer
    std::map<std::string, std::string> unused_branches;
    for (const WorktreeEntry& w : list_worktrees(root)) {
        const std::string path = same_form(w.path);
        // Stale entries are reported apart and not examined further.
        if (w.prunable) {
            Json s = Json::object();
            s["path"] = w.path;
            s["branch"] = w.branch.empty() ? Json(nullptr) : Json(w.branch);
            s["reason"] = w.prune_reason;
            stale.push_back(std::move(s));
            continue;
        }
        // A worktree outside the agents' folder, or still used, is not offered. Its branch is
        // marked busy, so it is not offered for deletion below either.
        if (!under(path, agents_folder) || used.count(path)) {
            if (!w.branch.empty()) busy_branches.insert(w.branch);
            continue;
        }
        // A failed status gives null changes instead of failing the whole listing.
        GitRun status = git_read(w.path, status_args(), true);
        Json u = Json::object();
        u["path"] = w.path;
        u["branch"] = w.branch.empty() ? Json(nullptr) : Json(w.branch);
        u["changes"] = status.ok ? Json(parse_status(status.text).size()) : Json(nullptr);
        // A detached worktree has no branch that could lose commits, so it reports 0.
        u["unsaved_commits"] = w.branch.empty() ? 0 : unsaved_commits(root, w.branch, base);
        unused.push_back(std::move(u));
        if (!w.branch.empty()) unused_branches[w.branch] = w.path;
    }

    const auto refs =
        nul_fields(must(git_read(root, {"for-each-ref", "--format=%(refname:short)%00", "refs/heads/vexlor/"}, true),
                        "could not list branches"));
    // Only branches under refs/heads/vexlor/ are considered. Each one costs a merged_into call,
    // which can include a trial merge.
    for (std::string name : refs) {
        name = std::string(trim_space(name));
        if (name.empty() || busy_branches.count(name)) continue;
        const Merged how = merged_into(root, name, base);
        if (how == Merged::no) continue;
        Json b = Json::object();
        b["branch"] = name;
        b["merged"] = how == Merged::ancestor ? "ancestor" : "content";
        const auto wt = unused_branches.find(name);
        // When the branch has an unused worktree, its path is included so the page can pass it to
        // delete_branch and remove both.
        b["worktree"] = wt == unused_branches.end() ? Json(nullptr) : Json(wt->second);
        branches.push_back(std::move(b));
    }

    Json answer = Json::object();
    answer["worktrees"] = std::move(unused);
    answer["branches"] = std::move(branches);
    answer["stale"] = std::move(stale);
    return answer;
}

void delete_branch(const std::string& repo, const std::string& branch, const std::string& base,
                   const std::string& worktree, bool force, bool confirm) {
    const std::string root = worktree_root(repo);
    if (!local_branch_exists(root, branch)) throw CommandError("no branch named " + branch);
    if (!local_branch_exists(root, base)) throw CommandError("no branch named " + base);
    if (branch == base) throw CommandError("cannot delete the base branch " + base);

    // Counted again here, not taken from an earlier listing, so commits added since are not lost
    // without confirm.
    const std::uint64_t unsaved = unsaved_commits(root, branch, base);
    if (unsaved && !confirm)
        throw CommandError(plural(unsaved, "commit", "commits") + " on " + branch +
                           " would be lost: " + (unsaved == 1 ? "it is" : "they are") + " neither merged into " + base +
                           " nor pushed. Confirm to delete the branch anyway");

    // The worktree goes first, since git refuses to delete a branch that is checked out in a
    // worktree.
    if (!worktree.empty()) {
        // Keeps a worktree that holds some other branch from being removed under this branch's
        // name.
        if (checked_out_branch(worktree_root(worktree)) != branch)
            throw CommandError(branch + " is not checked out in " + worktree);
        remove_worktree(root, worktree, force);
    }
    must(git_change(root, {"branch", "-D", branch}), "could not delete the branch " + branch);
}

Json prune_worktrees(const std::string& repo) {
    const std::string root = worktree_root(repo);
    Json pruned = Json::array();
    // The prunable paths are collected before the prune, because git no longer lists them
    // afterwards.
    for (const WorktreeEntry& w : list_worktrees(root))
        if (w.prunable) pruned.push_back(w.path);
    must(git_change(root, {"worktree", "prune"}), "could not prune worktree entries");
    return pruned;
}

}  // namespace vexlor
