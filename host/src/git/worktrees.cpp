/*
 * Creates, removes and inspects agent worktrees kept under the repository's .vexlor/worktrees
 * folder, and registers the bridge commands for them. create_worktree resolves the top level and
 * the base commit, makes sure that folder is excluded from git's view, then picks the first folder
 * name and branch that are both free before running git worktree add. The remove command runs the
 * project's teardown commands in the worktree while it still exists, then removes it and releases
 * the agent's ports. worktree_changes combines the git status entries, the commit count since the
 * base and the line totals into one record.
 */
#include "git/git_safety.hpp"
#include "platform/beneath.hpp"
#include "git/worktrees.hpp"

#include <charconv>
#include <cstdint>
#include <filesystem>

#include "git/git_runner.hpp"
#include "git/git_work.hpp"
#include "git/review.hpp"
#include "git/worktree_setup.hpp"
#include "git/status_entries.hpp"
#include "bridge/command_table.hpp"
#include "base/text.hpp"
#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/paths.hpp"

namespace vexlor {

namespace {

// Compared after trimming white space, so a line such as "  /.vexlor/\r" also counts as present.
constexpr std::string_view exclude_line = "/.vexlor/";
// Appended when the line is missing: a comment line naming the entry, then the line itself.
constexpr std::string_view exclude_block = "# Vexlor agent worktrees\n/.vexlor/\n";

// A last line without a newline is still checked. For "a\n/.vexlor/", the first pass rejects "a"
// and drops it; the second finds no newline, so substr takes the rest, "/.vexlor/", which matches.
bool has_exclude_line(std::string_view text) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        if (trim_space(text.substr(0, end)) == exclude_line) return true;
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return false;
}

// A decimal count that fits 32 bits, with an optional leading "+"; 0 for anything else.
std::uint32_t parse_count(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Every character must be a digit taken by from_chars. "12x" fails the end check, "4294967296"
    // is out of range, and a lone "+" leaves nothing to read, so each gives 0.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
    return value;
}

}  // namespace

std::string worktree_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        if (c >= 'A' && c <= 'Z')
            out += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += c;
        else
            out += '-';  // every byte of a non-ASCII letter too; the runs are trimmed below
    }
    // Only dashes at the ends are trimmed; inner runs stay. "  Hi!" gives "hi", "a  b" gives
    // "a--b", and "!!!" becomes all dashes, so it gives "agent".
    const auto first = out.find_first_not_of('-');
    if (first == std::string::npos) return "agent";
    return out.substr(first, out.find_last_not_of('-') - first + 1);
}

void exclude_worktrees_folder(const std::string& root) {
    // The common folder is shared by every worktree of the repository, so a single exclude file
    // covers them all; a relative answer is taken against the top level.
    std::string common = git_output(root, {"rev-parse", "--git-common-dir"});
    if (!std::filesystem::path(common).is_absolute()) common = join_path(root, common);
    const std::string info = join_path(common, "info");
    const std::string exclude = join_path(info, "exclude");
    // A repository whose info folder or exclude file is a link would have the line written elsewhere.
    try {
        require_beneath(common, exclude);
        create_folders(info);
        // Checked again once info exists, because weakly_canonical resolves links only on the
        // parts of a path that exist.
        require_beneath(common, exclude);
    } catch (const std::runtime_error& e) {
        // The failure is reported as a CommandError with the underlying message kept.
        throw CommandError(std::string("could not add the worktrees folder to the exclude file: ") + e.what());
    }

    // Worked on as bytes, so a file in another encoding keeps every byte it had.
    std::string old;
    read_file_if_present(exclude, old);
    // Already present: nothing is written, so repeated calls add the block only once.
    if (has_exclude_line(old)) return;
    std::string addition;
    // When the last line lacks a newline, one is added so the block starts on a line of its own.
    if (!old.empty() && old.back() != '\n') addition += '\n';
    addition += exclude_block;
    append_to_file(exclude, addition);
}

Json create_worktree(const std::string& repo, const std::string& name, const std::string& from,
                     const std::string& existing) {
    const std::string root = git_output(repo, {"rev-parse", "--show-toplevel"});
    // Uses run_git rather than git_output so that an empty repository gets a plain message instead
    // of git's error.
    GitRun head = run_git(root, {"rev-parse", "HEAD"});
    if (!head.ok) throw CommandError("the repository has no commits yet");
    std::string base = head.text;
    // Only local branch names: a start point must never be read as an option or another kind of ref.
    const std::string& start = existing.empty() ? from : existing;
    if (!start.empty()) {
        GitRun tip = run_git(root, {"rev-parse", "--verify", "--quiet", "--end-of-options", "refs/heads/" + start});
        if (!tip.ok) throw CommandError("there is no branch " + start);
        base = tip.text;
    }

    // Done before any folder is created, so the new worktree never shows up as untracked in the
    // main checkout.
    exclude_worktrees_folder(root);

    const std::string base_name = worktree_name(name);
    const std::string worktrees = join_path(join_path(root, ".vexlor"), "worktrees");
    std::string candidate = base_name, folder, branch;
    // Tries the plain name, then the name with "-2", "-3" and so on. For "fix", where
    // .vexlor/worktrees/fix already exists, the second try is "fix-2". With a new branch,
    // vexlor/<candidate> must also not exist yet; with an existing branch, only the folder must be
    // free.
    for (unsigned k = 2;; ++k) {
        folder = join_path(worktrees, candidate);
        branch = existing.empty() ? "vexlor/" + candidate : existing;
        if (!path_exists(folder) &&
            (!existing.empty() || !run_git(root, {"show-ref", "--verify", "--quiet", "refs/heads/" + branch}).ok))
            break;
        candidate = base_name + "-" + std::to_string(k);
    }

    create_folders(worktrees);
    // A new branch is made with -b at the base commit; otherwise the existing branch is checked
    // out as it is.
    const GitRun added = existing.empty()
                             ? git_change(root, {"worktree", "add", "-b", branch, "--end-of-options", folder, base})
                             : git_change(root, {"worktree", "add", "--end-of-options", folder, existing});
    // git's own message is passed on.
    if (!added.ok) throw CommandError(added.text);

    Json record = Json::object();
    record["repo"] = root;
    record["path"] = folder;
    record["branch"] = branch;
    record["base"] = base;
    return record;
}

void remove_worktree(const std::string& repo, const std::string& path, bool force) {
    std::vector<std::string> args = {"worktree", "remove"};
    if (force) args.emplace_back("--force");
    // A path that starts with a dash is still a path.
    args.emplace_back("--end-of-options");
    args.push_back(path);
    GitRun removed = git_change(repo, args);
    if (!removed.ok) {
        // git's complaint about modified or untracked files is turned into a shorter message; any
        // other failure keeps git's text.
        if (removed.text.find("modified or untracked") != std::string::npos)
            throw CommandError("the worktree has uncommitted changes");
        throw CommandError(removed.text);
    }
    // Clears leftover records of worktrees whose folders are gone; its result is ignored.
    git_change(repo, {"worktree", "prune"});
}

Json worktree_changes(const std::string& path, const std::string& base) {
    GitRun status = run_git_raw(path, status_args());
    if (!status.ok) throw CommandError(status.text);
    Json files = Json::array();
    for (StatusEntry& entry : parse_status(status.text)) {
        Json file = Json::object();
        file["status"] = std::move(entry.status);
        // A rename is shown as "old -> new"; otherwise the plain path is used.
        file["path"] = entry.from_path.empty() ? std::move(entry.path) : entry.from_path + " -> " + entry.path;
        files.push_back(std::move(file));
    }

    // Counts the commits on HEAD that are not reachable from the base. If git fails, for example
    // because the base is unknown, the count is 0 rather than an error.
    GitRun count = run_git(path, {"rev-list", "--count", "--end-of-options", base + "..HEAD"});
    const LineTotals lines = line_totals(path, base);
    Json changes = Json::object();
    changes["files"] = std::move(files);
    changes["commits"] = count.ok ? parse_count(count.text) : 0u;
    changes["added"] = lines.added;
    changes["removed"] = lines.removed;
    return changes;
}

void register_worktree_commands(CommandTable& table) {
    // Arguments are decoded one statement at a time: the first bad key is the one reported.
    table.add_async("worktree_create", [](const Args& args) {
        const std::string repo = args.text("repo");
        const std::string name = args.text("name");
        const std::string from = args.has("from") ? args.text("from") : std::string();
        const std::string existing = args.has("branch") ? args.text("branch") : std::string();
        // A start branch and a branch to use exclude each other.
        if (!from.empty() && !existing.empty()) throw CommandError("give either a branch to start from or one to use");
        return create_worktree(repo, name, from, existing);
    });
    table.add_async("worktree_remove", [](const Args& args) {
        const std::string repo = args.text("repo");
        const std::string path = args.text("path");
        // An absent "force" means false.
        const bool force = args.has("force") && args.flag("force");
        const std::string agent = args.has("agent") ? args.text("agent") : std::string();
        const std::string root = git_output(repo, {"rev-parse", "--show-toplevel"});
        // The project's own clean-up first, while the worktree is still there; a forced removal
        // goes ahead even when it fails.
        try {
            const ProjectFile file = read_project_file(root);
            // Teardown runs only when the project lists commands and the worktree folder still
            // exists, so the commands have a place to run.
            if (!file.teardown.empty() && is_folder(path)) {
                // An engaged refusal stops here as an error, which the catch below handles like
                // any failed teardown.
                if (auto refusal = project_commands_refusal(root, "teardown")) throw CommandError(*refusal);
                // The branch is read from the worktree itself, so VEXLOR_BRANCH matches what is
                // checked out there.
                const std::string branch = git_output(path, {"rev-parse", "--abbrev-ref", "HEAD"});
                const PortBlock ports = held_ports(root, agent);
                run_teardown(file.teardown, path, agent_environment(agent, root, path, branch, ports));
            }
        } catch (const CommandError& e) {
            // Without force, a failed teardown stops the removal and says so; with force, the
            // error is dropped.
            if (!force) throw CommandError(std::string(e.what()) + "; the worktree was kept");
        }
        // Ports are released only after a successful removal; if removal throws, the agent keeps
        // its block.
        remove_worktree(repo, path, force);
        release_ports(root, agent);
        return Json(nullptr);
    });
    table.add_async("worktree_changes", [](const Args& args) {
        const std::string path = args.text("path");
        return worktree_changes(path, args.text("base"));
    });
}

}  // namespace vexlor
