#include "git/review_commands.hpp"

#include <mutex>

#include "git/cleanup.hpp"
#include "git/merge.hpp"
#include "git/remote.hpp"
#include "git/review.hpp"
#include "bridge/command_table.hpp"
#include "bridge/event_sink.hpp"

// The page's contract. Every command runs on the worker pool; a failure is its error text: the
// host's short phrase, then git's own message after ": ". "path" is an agent's worktree, "repo"
// the project's main checkout, "base" the branch the agent's work goes into ("main").
//
// git_review {path, base} -> {root, branch|null, base, fork_point, head,
//     commits: [{sha, short, author, time (ISO 8601), subject, body}] newest first,
//     committed | staged | unstaged | untracked: [{path, old_path|null, state, added, removed, binary}],
//     added, removed}
//   committed: fork point to HEAD; staged: HEAD to index; unstaged: index to files; untracked:
//   files git does not track (all lines added). state: added, modified, deleted, renamed, copied,
//   type_changed, unmerged, untracked. added/removed at the end: fork point to the files on disk.
// git_file_diff {path, base, file, old_path?, area? ("all" | "committed" | "staged" | "unstaged" |
//     "untracked"; default "all": fork point to the file on disk), limit? (bytes, default 1 MiB)}
//   -> {path, old_path|null, area, old_text|null, new_text|null, old_size|null, new_size|null,
//       binary, too_large, limit}
//   A side that does not exist has null text and size; binary or too large: both texts null.
// git_commit {path, message, files? [paths; empty or absent: every change]} -> {commit, text}
//   A rename is two paths: send both. "nothing to commit" when there is nothing.
// git_discard {path, file, old_path?} -> null
//   Tracked (in HEAD or the index): back to HEAD in index and files. Untracked: the file deleted.
// git_merge {repo, path, branch, base, method ("merge" | "squash" | "rebase"), message?}
//   -> {merged, method, commit|null, text, conflicts: [paths]}
//   merged false with the conflicting files: nothing changed anywhere. Refusals are errors:
//   "the agent's worktree has uncommitted changes in N files: commit or discard them first",
//   "{base} has uncommitted changes to files the merge would change: a.lua, b.lua. ...",
//   "{base} has staged changes: ...", "{base} is not checked out in {repo}: ...", "nothing to merge: ...".
// git_push {path, remote? (default "origin"), branch? (default: the one checked out)}
//   -> {remote, branch, text}; "the repository has no remote: ..." / "no remote named X".
// git_pull_request {path, base, remote?, title?, body?} -> {url, created, text}
//   Pushes first. created true: gh opened it and url is the pull request; false: url is the
//   compare page for the page to open.
// git_cleanup_list {repo, base, in_use: [worktree paths of live agents]}
//   -> {worktrees: [{path, branch|null, changes|null, unsaved_commits}],
//       branches: [{branch, merged ("ancestor" | "content"), worktree|null}],
//       stale: [{path, branch|null, reason}]}
// git_branch_delete {repo, branch, base, worktree? (its worktree, removed first), force?, confirm?} -> null
//   Without confirm, a branch with commits neither in base nor pushed is refused with
//   "N commits on {branch} would be lost: ... Confirm to delete the branch anyway".
//   force: remove the worktree even with uncommitted changes.
// git_worktree_prune {repo} -> [paths of the stale entries dropped]
//
// Event "git-progress" {command, path, step} while git_merge, git_push and git_pull_request run.

namespace vexlor {

namespace {

std::string optional_text(const Args& args, const char* key) { return args.has(key) ? args.text(key) : std::string(); }

bool optional_flag(const Args& args, const char* key) { return args.has(key) && args.flag(key); }

// One change at a time: two merges, or a merge and a commit, in the same repository would
// otherwise race for its index.
std::mutex& change_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

void register_review_commands(CommandTable& table, EventSink& events) {
    auto progress = [&events](const char* command, const std::string& path) {
        return [&events, command, path](const std::string& step) {
            Json payload = Json::object();
            payload["command"] = command;
            payload["path"] = path;
            payload["step"] = step;
            events.emit(contract::event::git_progress, std::move(payload));
        };
    };

    table.add_async("git_review", [](const Args& args) {
        const std::string path = args.text("path");
        return review_changes(path, args.text("base"));
    });
    table.add_async("git_file_diff", [](const Args& args) {
        const std::string path = args.text("path");
        const std::string base = args.text("base");
        const std::string file = args.text("file");
        const std::string old_path = optional_text(args, "old_path");
        const std::string area = args.has("area") ? args.text("area") : "all";
        return file_diff(path, base, file, old_path, area, args.has("limit") ? args.whole("limit") : 0);
    });
    table.add_async("git_commit", [](const Args& args) {
        const std::string path = args.text("path");
        const std::string message = args.text("message");
        const std::vector<std::string> files = args.has("files") ? args.texts("files") : std::vector<std::string>{};
        std::lock_guard hold(change_lock());
        return commit_changes(path, message, files);
    });
    table.add_async("git_discard", [](const Args& args) {
        const std::string path = args.text("path");
        const std::string file = args.text("file");
        const std::string old_path = optional_text(args, "old_path");
        std::lock_guard hold(change_lock());
        discard_file(path, file, old_path);
        return Json(nullptr);
    });
    table.add_async("git_merge", [progress](const Args& args) {
        MergeRequest r;
        r.repo = args.text("repo");
        r.path = args.text("path");
        r.branch = args.text("branch");
        r.base = args.text("base");
        r.method = args.text("method");
        r.message = optional_text(args, "message");
        std::lock_guard hold(change_lock());
        return merge_branch(r, progress("git_merge", r.path));
    });
    table.add_async("git_push", [progress](const Args& args) {
        const std::string path = args.text("path");
        const std::string remote = optional_text(args, "remote");
        const std::string branch = optional_text(args, "branch");
        std::lock_guard hold(change_lock());
        return push_branch(path, remote, branch, progress("git_push", path));
    });
    table.add_async("git_pull_request", [progress](const Args& args) {
        const std::string path = args.text("path");
        const std::string base = args.text("base");
        const std::string remote = optional_text(args, "remote");
        const std::string title = optional_text(args, "title");
        const std::string body = optional_text(args, "body");
        std::lock_guard hold(change_lock());
        return pull_request(path, base, remote, title, body, progress("git_pull_request", path));
    });
    table.add_async("git_cleanup_list", [](const Args& args) {
        const std::string repo = args.text("repo");
        const std::string base = args.text("base");
        return cleanup_list(repo, base, args.texts("in_use"));
    });
    table.add_async("git_branch_delete", [](const Args& args) {
        const std::string repo = args.text("repo");
        const std::string branch = args.text("branch");
        const std::string base = args.text("base");
        const std::string worktree = optional_text(args, "worktree");
        const bool force = optional_flag(args, "force");
        const bool confirm = optional_flag(args, "confirm");
        std::lock_guard hold(change_lock());
        delete_branch(repo, branch, base, worktree, force, confirm);
        return Json(nullptr);
    });
    table.add_async("git_worktree_prune", [](const Args& args) {
        const std::string repo = args.text("repo");
        std::lock_guard hold(change_lock());
        return prune_worktrees(repo);
    });
}

}  // namespace vexlor
