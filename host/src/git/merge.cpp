/*
 * Brings an agent's branch into a base branch checked out in another worktree, by merge, squash or
 * rebase, or leaves both as they were. merge_branch checks the branches, both worktrees and the
 * uncommitted changes before it changes anything, tries a merge or squash in memory with
 * merge_in_memory first, and after a failed change puts the base back with put_back or aborts the
 * rebase. A conflict comes back as an answer with merged false and the conflicting files; every
 * other failure throws CommandError. A merged answer carries the base's HEAD after the run.
 */
#include "git/merge.hpp"

#include <algorithm>
#include <set>

#include "git/git_work.hpp"
#include "git/status_entries.hpp"
#include "bridge/command_table.hpp"
#include "base/text.hpp"

namespace vexlor {

namespace {

// A failed diff gives an empty list, which merge_branch reads as a failure that was not a
// conflict.
std::vector<std::string> unmerged_files(const std::string& root) {
    GitRun r = git_read(root, {"diff", "--name-only", "--diff-filter=U", "-z"}, true);
    std::vector<std::string> files;
    if (!r.ok) return files;
    for (std::string& f : nul_fields(r.text))
        if (std::find(files.begin(), files.end(), f) == files.end()) files.push_back(utf8_lossy(f));
    return files;
}

std::string head_of(const std::string& root) {
    return must(git_read(root, {"rev-parse", "HEAD"}), "could not read HEAD");
}

// Puts the base checkout back to the commit it had, keeping the user's own unstaged changes: the
// merge only starts on a clean index and never on files the user changed, so every staged or
// merged file is the merge's own.
void put_back(const std::string& root, const std::string& before) {
    // The abort's result is not checked: the reset below still runs whenever HEAD has moved or the
    // index holds staged entries.
    if (git_read(root, {"rev-parse", "--verify", "--quiet", "MERGE_HEAD"}).ok) git_change(root, {"merge", "--abort"});
    if (head_of(root) != before || !git_read(root, {"diff", "--cached", "--quiet"}).ok)
        must(git_change(root, {"reset", "--merge", before}), "could not put the base checkout back");
}

// Every conflict answer has a null commit and lists the files twice: at most eight by name in the
// text, all of them in conflicts; `where` says what was left unchanged.
Json conflict_answer(const MergeRequest& r, std::vector<std::string> files, const std::string& where) {
    Json answer = Json::object();
    answer["merged"] = false;
    answer["method"] = r.method;
    answer["commit"] = nullptr;
    answer["text"] = r.branch + " conflicts with " + r.base + " in " + name_list(files) + "; " + where;
    Json list = Json::array();
    for (std::string& f : files) list.push_back(std::move(f));
    answer["conflicts"] = std::move(list);
    return answer;
}

// The default message of a squash commit: the one commit's own message, or the subjects of all.
std::string squash_message(const std::string& root, const MergeRequest& r, const std::string& fork) {
    // fork..branch holds the branch's commits since the merge base; --reverse lists their subjects
    // oldest first.
    const std::string range = fork + ".." + r.branch;
    const auto subjects = nul_fields(must(git_read(root,
                                                   {"log", "--no-show-signature", "--no-color", "-z", "--reverse",
                                                    "--format=%s", "--end-of-options", range},
                                                   true),
                                          "could not list the branch's commits"));
    // With exactly one commit its whole message (%B) is used rather than its subject alone.
    if (subjects.size() == 1)
        return must(git_read(root, {"log", "--no-show-signature", "--no-color", "-1", "--format=%B", "--end-of-options",
                                    r.branch}),
                    "could not read the commit");
    std::string message = "Squash of " + r.branch + "\n\n";
    for (const std::string& s : subjects) message += "- " + utf8_lossy(s) + "\n";
    return message;
}

}  // namespace

TreeMerge merge_in_memory(const std::string& root, const std::string& ours, const std::string& theirs) {
    TreeMerge result;
    GitRun run =
        git_read(root, {"merge-tree", "--write-tree", "-z", "--name-only", "--no-messages", ours, theirs}, true);
    // Exit 1 is a conflict with the tree and the files on standard output; anything else is a git
    // that does not know the form, or a real failure.
    if (run.exit_code != 0 && run.exit_code != 1) return result;
    // On exit 1 run.ok is false, so the tree and the file names are read from failed_output
    // instead of text.
    const auto fields = nul_fields(run.ok ? run.text : run.failed_output);
    if (fields.empty()) return result;
    result.known = true;
    result.tree = fields[0];
    result.conflicts = run.exit_code == 1;
    // File names follow the tree's id and end at the first empty field; each is kept once.
    for (std::size_t i = 1; i < fields.size() && !fields[i].empty(); ++i)
        if (std::find(result.files.begin(), result.files.end(), fields[i]) == result.files.end())
            result.files.push_back(utf8_lossy(fields[i]));
    return result;
}

Json merge_branch(const MergeRequest& r, const Progress& progress) {
    // The method is checked before any git run, so an unknown one changes nothing.
    if (r.method != "merge" && r.method != "squash" && r.method != "rebase")
        throw CommandError("unknown merge method: " + r.method + " (merge, squash or rebase)");
    const std::string root = worktree_root(r.repo);
    const std::string agent = worktree_root(r.path);
    if (!local_branch_exists(root, r.base)) throw CommandError("no branch named " + r.base);
    if (!local_branch_exists(root, r.branch)) throw CommandError("no branch named " + r.branch);
    if (r.branch == r.base) throw CommandError("cannot merge " + r.base + " into itself");
    // A detached HEAD gives nothing, which never equals the base, so it is refused here too.
    if (checked_out_branch(root) != r.base)
        throw CommandError(r.base + " is not checked out in " + root + ": check it out there first");
    if (checked_out_branch(agent) != r.branch) throw CommandError(r.branch + " is not checked out in " + agent);

    progress("checking " + r.base + " and " + r.branch);
    // The agent's worktree must be wholly clean, since a rebase there would rewrite its files.
    const auto agent_status =
        parse_status(must(git_read(agent, status_args(), true), "could not read the agent's worktree"));
    if (!agent_status.empty())
        throw CommandError("the agent's worktree has uncommitted changes in " + std::to_string(agent_status.size()) +
                           (agent_status.size() == 1 ? " file" : " files") + ": commit or discard them first");
    // is-ancestor exits 0 only when the base already holds the branch; any other exit, a failed
    // run included, goes on.
    if (git_read(root, {"merge-base", "--is-ancestor", r.branch, r.base}).ok)
        throw CommandError("nothing to merge: " + r.base + " already has every commit of " + r.branch);

    const std::string fork =
        must(git_read(root, {"merge-base", r.base, r.branch}), "no history in common with " + r.base);
    std::set<std::string> touched;
    // --no-renames lists a renamed file under both its old and its new path, so both count as
    // touched.
    for (std::string& f :
         nul_fields(must(git_read(root, {"diff", "--name-only", "--no-renames", "-z", fork, r.branch}, true),
                         "could not list the branch's changes")))
        touched.insert(std::move(f));
    std::vector<std::string> overlap;
    // Only uncommitted changes of the base to touched files are refused, by path or rename source;
    // the rest stay, and put_back keeps them.
    for (const StatusEntry& e : parse_status(must(git_read(root, status_args(), true), "could not read " + r.base))) {
        for (const std::string* p : {&e.path, &e.from_path})
            if (!p->empty() && touched.count(*p)) overlap.push_back(utf8_lossy(*p));
    }
    if (!overlap.empty())
        throw CommandError(r.base + " has uncommitted changes to files the merge would change: " + name_list(overlap) +
                           ". Commit or stash them first");
    // git itself refuses to merge onto staged changes, and putting back after a failure relies on it.
    if (!git_read(root, {"diff", "--cached", "--quiet"}).ok)
        throw CommandError(r.base + " has staged changes: commit or unstage them first");

    const std::string before = head_of(root);
    Json answer = Json::object();
    answer["merged"] = true;
    answer["method"] = r.method;

    // The rebase rewrites only the agent's worktree; the base checkout changes only in the
    // fast-forward below.
    if (r.method == "rebase") {
        const std::string branch_before = head_of(agent);
        progress("rebasing " + r.branch + " onto " + r.base);
        GitRun rebased = git_change(agent, {"rebase", "--no-autostash", r.base});
        if (!rebased.ok) {
            std::vector<std::string> files = unmerged_files(agent);
            git_change(agent, {"rebase", "--abort"});
            // After the abort the branch must be back on its old commit and checked out; otherwise
            // the failure is reported instead of a conflict.
            if (head_of(agent) != branch_before || checked_out_branch(agent) != r.branch)
                throw CommandError("the rebase failed and " + r.branch + " could not be put back: " + rebased.text);
            if (files.empty())
                throw CommandError("could not rebase " + r.branch + " onto " + r.base + ": " + rebased.text);
            return conflict_answer(r, std::move(files), r.branch + " and " + r.base + " are unchanged");
        }
        progress("moving " + r.base + " forward");
        // After the rebase the branch descends from the base, so a fast-forward normally succeeds;
        // put_back undoes anything left if it does not.
        GitRun forward = git_change(root, {"merge", "--ff-only", r.branch});
        if (!forward.ok) {
            put_back(root, before);
            throw CommandError("could not move " + r.base + " forward to " + r.branch + ": " + forward.text);
        }
    } else {
        // Found in memory first: a conflict leaves the checkout untouched, not merely aborted.
        TreeMerge trial = merge_in_memory(root, r.base, r.branch);
        // When this git cannot merge in memory (known false) the real merge runs, and its
        // conflicts are found after it.
        if (trial.known && trial.conflicts) return conflict_answer(r, std::move(trial.files), r.base + " is unchanged");

        progress("merging " + r.branch + " into " + r.base);
        std::vector<std::string> args = {"merge", "--no-edit"};
        // --no-ff always makes a merge commit; --squash only stages the changes, which the commit
        // below records.
        args.push_back(r.method == "squash" ? "--squash" : "--no-ff");
        // A blank message is left out, so git's own merge message is used, and --no-edit keeps any
        // editor from opening.
        if (r.method == "merge" && !trim_space(r.message).empty()) args.insert(args.end(), {"-m", r.message});
        args.push_back(r.branch);
        GitRun merged = git_change(root, args);
        if (!merged.ok) {
            // Unmerged files are read before put_back clears them; with none, the failure was not
            // a conflict.
            std::vector<std::string> files = unmerged_files(root);
            put_back(root, before);
            if (!files.empty()) return conflict_answer(r, std::move(files), r.base + " is unchanged");
            throw CommandError("could not merge " + r.branch + " into " + r.base + ": " + merged.text);
        }
        if (r.method == "squash") {
            progress("committing the squashed changes");
            // A blank message is replaced with one made from the branch's commits, counted from
            // the fork found before the merge.
            const std::string message = trim_space(r.message).empty() ? squash_message(root, r, fork) : r.message;
            GitRun committed = git_change(root, {"commit", "-q", "-m", message});
            if (!committed.ok) {
                put_back(root, before);
                throw CommandError("could not commit the squashed changes; " + r.base +
                                   " is unchanged: " + committed.text);
            }
        }
    }
    const std::string after = head_of(root);
    answer["commit"] = after;
    // The text names the new commit by the first seven characters of its id.
    answer["text"] = "merged " + r.branch + " into " + r.base + " (" + after.substr(0, 7) + ")";
    answer["conflicts"] = Json::array();
    return answer;
}

}  // namespace vexlor
