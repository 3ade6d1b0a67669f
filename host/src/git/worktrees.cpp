#include "git/worktrees.hpp"

#include <charconv>
#include <cstdint>
#include <filesystem>

#include "git/git_runner.hpp"
#include "git/git_work.hpp"
#include "git/review.hpp"
#include "git/status_entries.hpp"
#include "bridge/command_table.hpp"
#include "base/text.hpp"
#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/paths.hpp"

namespace vexlor {

namespace {

constexpr std::string_view exclude_line = "/.vexlor/";
constexpr std::string_view exclude_block = "# Vexlor agent worktrees\n/.vexlor/\n";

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
    const auto first = out.find_first_not_of('-');
    if (first == std::string::npos) return "agent";
    return out.substr(first, out.find_last_not_of('-') - first + 1);
}

void exclude_worktrees_folder(const std::string& root) {
    std::string common = git_output(root, {"rev-parse", "--git-common-dir"});
    if (!std::filesystem::path(common).is_absolute()) common = join_path(root, common);
    const std::string info = join_path(common, "info");
    create_folders(info);
    const std::string exclude = join_path(info, "exclude");

    // Worked on as bytes, so a file in another encoding keeps every byte it had.
    std::string old;
    read_file_if_present(exclude, old);
    if (has_exclude_line(old)) return;
    std::string addition;
    if (!old.empty() && old.back() != '\n') addition += '\n';
    addition += exclude_block;
    append_to_file(exclude, addition);
}

Json create_worktree(const std::string& repo, const std::string& name) {
    const std::string root = git_output(repo, {"rev-parse", "--show-toplevel"});
    GitRun head = run_git(root, {"rev-parse", "HEAD"});
    if (!head.ok) throw CommandError("the repository has no commits yet");
    const std::string& base = head.text;

    exclude_worktrees_folder(root);

    const std::string base_name = worktree_name(name);
    const std::string worktrees = join_path(join_path(root, ".vexlor"), "worktrees");
    std::string candidate = base_name, folder, branch;
    for (unsigned k = 2;; ++k) {
        folder = join_path(worktrees, candidate);
        branch = "vexlor/" + candidate;
        if (!path_exists(folder) && !run_git(root, {"show-ref", "--verify", "--quiet", "refs/heads/" + branch}).ok)
            break;
        candidate = base_name + "-" + std::to_string(k);
    }

    create_folders(worktrees);
    GitRun added = git_change(root, {"worktree", "add", "-b", branch, "--end-of-options", folder, base});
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
        if (removed.text.find("modified or untracked") != std::string::npos)
            throw CommandError("the worktree has uncommitted changes");
        throw CommandError(removed.text);
    }
    git_change(repo, {"worktree", "prune"});
}

Json worktree_changes(const std::string& path, const std::string& base) {
    GitRun status = run_git_raw(path, status_args());
    if (!status.ok) throw CommandError(status.text);
    Json files = Json::array();
    for (StatusEntry& entry : parse_status(status.text)) {
        Json file = Json::object();
        file["status"] = std::move(entry.status);
        file["path"] = entry.from_path.empty() ? std::move(entry.path) : entry.from_path + " -> " + entry.path;
        files.push_back(std::move(file));
    }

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
        return create_worktree(repo, args.text("name"));
    });
    table.add_async("worktree_remove", [](const Args& args) {
        const std::string repo = args.text("repo");
        const std::string path = args.text("path");
        remove_worktree(repo, path, args.flag("force"));
        return Json(nullptr);
    });
    table.add_async("worktree_changes", [](const Args& args) {
        const std::string path = args.text("path");
        return worktree_changes(path, args.text("base"));
    });
}

}  // namespace vexlor
