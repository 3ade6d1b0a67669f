/*
 * Wraps run_git for the host's reads and changes. git_read and git_change put access_options
 * before the caller's arguments, so every run takes paths literally and reads also skip optional
 * locks. must turns a failed run into a CommandError, and the worktree and branch helpers build on
 * both. The remaining helpers check paths from the page and shape git's output into fields, counts
 * and short lists for messages.
 */
#include "git/git_work.hpp"

#include <charconv>

#include "bridge/command_table.hpp"

namespace vexlor {

std::vector<std::string> access_options(GitAccess access) {
    // Without optional locks a read never takes the index lock an agent's own git needs meanwhile.
    if (access == GitAccess::read) return {"--no-optional-locks", "--literal-pathspecs"};
    return {"--literal-pathspecs"};
}

namespace {

// The access options go first because the caller's arguments begin with the subcommand, and git
// reads these only as global options before it.
std::vector<std::string> with_access(GitAccess access, const std::vector<std::string>& args) {
    std::vector<std::string> all = access_options(access);
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

}  // namespace

GitRun git_read(std::string_view folder, const std::vector<std::string>& args, bool raw) {
    GitOptions options;
    options.raw = raw;
    return run_git(folder, with_access(GitAccess::read, args), options);
}

GitRun git_change(std::string_view folder, const std::vector<std::string>& args,
                  std::optional<std::chrono::milliseconds> time_limit) {
    GitOptions options;
    options.access = GitAccess::change;
    options.time_limit = time_limit;
    return run_git(folder, with_access(GitAccess::change, args), options);
}

std::string must(GitRun run, std::string_view what) {
    if (!run.ok) throw CommandError(std::string(what) + ": " + run.text);
    return std::move(run.text);
}

std::string worktree_root(std::string_view folder) {
    return must(git_read(folder, {"rev-parse", "--show-toplevel"}), "not a git working tree");
}

std::optional<std::string> checked_out_branch(std::string_view root) {
    GitRun branch = git_read(root, {"symbolic-ref", "--quiet", "--short", "HEAD"});
    if (!branch.ok || branch.text.empty()) return std::nullopt;
    return branch.text;
}

bool local_branch_exists(std::string_view root, const std::string& name) {
    if (name.empty() || name.front() == '-') return false;
    return git_read(root, {"show-ref", "--verify", "--quiet", "refs/heads/" + name}).ok;
}

void check_relative_path(const std::string& path) {
    if (path.empty()) throw CommandError("no file given");
    if (path.front() == '/' || path.front() == '\\' || (path.size() > 1 && path[1] == ':') ||
        path.find('\0') != std::string::npos)
        throw CommandError("not a path inside the working tree: " + path);
    std::string_view rest = path;
    // Each part between slashes or backslashes is checked in turn: "a/../b" is refused at its
    // second part, while "a..b" or "..x" pass, since only a whole ".." part climbs.
    while (!rest.empty()) {
        const auto end = rest.find_first_of("/\\");
        if (rest.substr(0, end) == "..") throw CommandError("not a path inside the working tree: " + path);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
}

// A trailing NUL leaves raw empty and ends the loop, so "a\0b\0" gives two fields; an empty field
// in the middle, as in "a\0\0b", is kept.
std::vector<std::string> nul_fields(std::string_view raw) {
    std::vector<std::string> fields;
    while (!raw.empty()) {
        const auto end = raw.find('\0');
        fields.emplace_back(raw.substr(0, end));
        if (end == std::string_view::npos) break;
        raw.remove_prefix(end + 1);
    }
    return fields;
}

// from_chars leaves value at 0 when no digit starts the text or the number does not fit in 64
// bits, and stops at the first non-digit, so "12\n" gives 12.
std::uint64_t whole_number(std::string_view text) {
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// With ten names and the limit of 8 this gives the first eight, joined by commas, then " and 2
// more".
std::string name_list(const std::vector<std::string>& names, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < limit; ++i) {
        if (i) out += ", ";
        out += names[i];
    }
    if (names.size() > limit) out += " and " + std::to_string(names.size() - limit) + " more";
    return out;
}

}  // namespace vexlor
