/*
 * Builds the review of an agent's working tree against a base: the commits since the fork point,
 * the changed files in four areas with line counts, and the old and new text of one file. It also
 * commits or discards changes. Diffs run with external diff and textconv turned off, and
 * --end-of-options is passed wherever user text is given as a revision. review_changes and
 * file_diff both find the fork point as the merge-base of the resolved base and HEAD. file_diff
 * then reads each side either as a blob or from the working tree under a size limit. Untracked
 * files are counted by reading them directly.
 */
#include "git/review.hpp"

#include <filesystem>
#include <map>

#include "git/git_work.hpp"
#include "bridge/command_table.hpp"
#include "base/text.hpp"
#include "platform/files.hpp"

namespace vexlor {

namespace fs = std::filesystem;

namespace {

// As git decides: a zero byte in the first 8000 bytes makes a file binary.
constexpr std::size_t binary_probe_bytes = 8000;
// Untracked files past this get no line count: a poll must not read a stray build output whole.
constexpr std::uint64_t untracked_count_limit = 8ull << 20;
// 1 MiB, used when the caller asks for a limit of 0.
constexpr std::uint64_t default_diff_limit = 1ull << 20;
// 32 MiB, the cap on any requested limit.
constexpr std::uint64_t largest_diff_limit = 32ull << 20;

// Only the first 8000 bytes are probed, and empty text never counts as binary.
bool looks_binary(std::string_view bytes) {
    return bytes.substr(0, binary_probe_bytes).find('\0') != std::string_view::npos;
}

// Any other letter, including M and an empty status, maps to modified.
const char* state_name(char letter) {
    switch (letter) {
    case 'A': return "added";
    case 'D': return "deleted";
    case 'R': return "renamed";
    case 'C': return "copied";
    case 'T': return "type_changed";
    case 'U': return "unmerged";
    default: return "modified";
    }
}

// Diffs never run a program the repository names for showing or converting files.
std::vector<std::string> diff_args(const char* format, const std::vector<std::string>& what) {
    // -z gives NUL-separated fields and -M turns on rename detection for both the name-status and
    // the numstat runs, so the two runs pair renames the same way.
    std::vector<std::string> args = {"diff", "-z", "-M", "--no-ext-diff", "--no-textconv", "--no-color", format};
    args.insert(args.end(), what.begin(), what.end());
    return args;
}

struct Counts {
    std::uint64_t added = 0, removed = 0;
    bool binary = false;
};

// numstat -z: "added\tremoved\tpath\0", or for a rename "added\tremoved\t\0old\0new\0"; "-" for binary.
std::map<std::string, Counts> parse_numstat(std::string_view raw) {
    std::map<std::string, Counts> counts;
    const std::vector<std::string> fields = nul_fields(raw);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& f = fields[i];
        const auto t1 = f.find('\t');
        const auto t2 = t1 == std::string::npos ? std::string::npos : f.find('\t', t1 + 1);
        // A field with fewer than two tabs is not a count record and is skipped.
        if (t2 == std::string::npos) continue;
        Counts c;
        const std::string_view a = std::string_view(f).substr(0, t1),
                               r = std::string_view(f).substr(t1 + 1, t2 - t1 - 1);
        c.binary = a == "-";
        if (!c.binary) {
            c.added = whole_number(a);
            c.removed = whole_number(r);
        }
        std::string path = f.substr(t2 + 1);
        if (path.empty()) {
            i += 2;  // the former path, then the path now
            // A rename record cut short ends the parse.
            if (i >= fields.size()) break;
            path = fields[i];
        }
        counts[path] = c;
    }
    return counts;
}

// Joins name-status with numstat by path. A path that has no count record gets zero counts,
// because operator[] inserts a default Counts.
std::vector<FileChange> diff_changes(const std::string& root, const std::vector<std::string>& what) {
    const std::string names = must(git_read(root, diff_args("--name-status", what), true), "could not list changes");
    std::map<std::string, Counts> counts =
        parse_numstat(must(git_read(root, diff_args("--numstat", what), true), "could not count changed lines"));

    std::vector<FileChange> changes;
    const std::vector<std::string> fields = nul_fields(names);
    // Each record needs a status and a path; R and C records take a third field for the old path.
    for (std::size_t i = 0; i + 1 < fields.size();) {
        const std::string& status = fields[i++];
        FileChange change;
        change.state = state_name(status.empty() ? 'M' : status[0]);
        // R and C come with a similarity score such as R100, so only the first letter is read.
        if (!status.empty() && (status[0] == 'R' || status[0] == 'C')) {
            if (i + 1 >= fields.size()) break;
            change.old_path = fields[i++];
        }
        change.path = fields[i++];
        const Counts& c = counts[change.path];
        change.added = c.added;
        change.removed = c.removed;
        change.binary = c.binary;
        changes.push_back(std::move(change));
    }
    return changes;
}

// --exclude-standard leaves out ignored files, so build output that is listed in .gitignore is not
// counted.
std::vector<std::string> untracked_files(const std::string& root) {
    return nul_fields(must(git_read(root, {"ls-files", "--others", "--exclude-standard", "-z"}, true),
                           "could not list untracked files"));
}

// A file of the working tree by its path from the root, refused when a folder on the way leads
// out of the tree through a link. The last part itself is not followed.
std::string inside_path(const std::string& root, const std::string& file) {
    check_relative_path(file);
    const fs::path full = fs::path(root) / fs::path(file).relative_path();
    std::error_code ec;
    // weakly_canonical resolves links in the existing part of each path, so a linked folder shows
    // where it really leads.
    const fs::path parent = fs::weakly_canonical(full.parent_path(), ec);
    const fs::path top = fs::weakly_canonical(root, ec);
    // The parent must begin with every component of the canonical root. A link to a folder outside
    // the tree stops the match early and is refused, and so is any error from either
    // canonicalisation.
    const auto [stop, rest] = std::mismatch(top.begin(), top.end(), parent.begin(), parent.end());
    if (ec || stop != top.end()) throw CommandError("not a path inside the working tree: " + file);
    return full.string();
}

// A link counts as one line. Other non-regular entries count nothing. A file over 8 MiB, or one
// whose size cannot be read, is marked binary without being read.
Counts count_untracked(const std::string& root, const std::string& file) {
    Counts c;
    std::error_code ec;
    const fs::path full = fs::path(root) / file;
    const auto st = fs::symlink_status(full, ec);
    if (fs::is_symlink(st)) {
        c.added = 1;  // git shows a link as one line, its target
        return c;
    }
    if (!fs::is_regular_file(st)) return c;
    const auto size = fs::file_size(full, ec);
    if (ec || size > untracked_count_limit) {
        c.binary = true;
        return c;
    }
    FileHead head;
    try {
        head = read_file_head(full.string(), static_cast<std::size_t>(size));
    } catch (const std::exception&) {
        return c;  // gone between the listing and now
    }
    if (looks_binary(head.bytes)) {
        c.binary = true;
        return c;
    }
    for (const char ch : head.bytes) c.added += ch == '\n';
    // The count is the number of newlines plus one for an unterminated last line, so "a\nb" counts
    // 2 and "a\n" counts 1.
    if (!head.bytes.empty() && head.bytes.back() != '\n') ++c.added;
    return c;
}

// Paths are converted with utf8_lossy because git paths are bytes; old_path is null when there is
// none.
Json change_json(const FileChange& c) {
    Json j = Json::object();
    j["path"] = utf8_lossy(c.path);
    j["old_path"] = c.old_path.empty() ? Json(nullptr) : Json(utf8_lossy(c.old_path));
    j["state"] = c.state;
    j["added"] = c.added;
    j["removed"] = c.removed;
    j["binary"] = c.binary;
    return j;
}

Json changes_json(const std::vector<FileChange>& changes) {
    Json list = Json::array();
    for (const FileChange& c : changes) list.push_back(change_json(c));
    return list;
}

// Lists commits reachable from head but not from fork, newest first. Records are split at NUL and
// their fields at 0x1f. The first five fields are cut off, and whatever remains is the body, so
// the body may itself contain 0x1f.
Json commits_since(const std::string& root, const std::string& fork, const std::string& head) {
    const std::string raw =
        must(git_read(root,
                      {"log", "--no-show-signature", "--no-color", "-z", "--format=%H%x1f%h%x1f%an%x1f%aI%x1f%s%x1f%b",
                       "--end-of-options", fork + ".." + head},
                      true),
             "could not list the branch's commits");
    Json commits = Json::array();
    for (const std::string& record : nul_fields(raw)) {
        std::vector<std::string> parts;
        std::string_view rest = record;
        for (int k = 0; k < 5; ++k) {
            const auto end = rest.find('\x1f');
            parts.emplace_back(rest.substr(0, end));
            // When a separator is missing, the rest is used up and the later parts become empty
            // strings.
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
        Json c = Json::object();
        c["sha"] = parts[0];
        c["short"] = parts[1];
        c["author"] = utf8_lossy(parts[2]);
        c["time"] = parts[3];
        c["subject"] = utf8_lossy(parts[4]);
        c["body"] = std::string(trim_space(utf8_lossy(rest)));
        commits.push_back(std::move(c));
    }
    return commits;
}

// exists is false for a missing side. bytes stays empty when size is over the limit, but size is
// still reported.
struct Side {
    bool exists = false;
    std::string bytes;
    std::uint64_t size = 0;
};

// A blob named "commit:path" or ":0:path"; absent when it names nothing or no file.
Side blob_side(const std::string& root, const std::string& spec, std::uint64_t limit) {
    Side side;
    GitRun type = git_read(root, {"cat-file", "-t", spec});
    if (!type.ok || type.text != "blob") return side;
    side.exists = true;
    side.size = whole_number(must(git_read(root, {"cat-file", "-s", spec}), "could not read " + spec));
    if (side.size <= limit)
        side.bytes = must(git_read(root, {"cat-file", "blob", spec}, true), "could not read " + spec);
    return side;
}

Side worktree_side(const std::string& root, const std::string& file, std::uint64_t limit) {
    Side side;
    const std::string full = inside_path(root, file);
    std::error_code ec;
    const auto st = fs::symlink_status(full, ec);
    // A link's side is its target path, as git stores links, so its size is the length of that
    // text.
    if (fs::is_symlink(st)) {
        side.exists = true;
        side.bytes = fs::read_symlink(full, ec).string();
        side.size = side.bytes.size();
    } else if (fs::is_regular_file(st)) {
        side.exists = true;
        try {
            // Reading one byte past the limit is enough to learn that a file is over it without
            // reading more.
            FileHead head = read_file_head(full, static_cast<std::size_t>(limit) + 1);
            side.size = head.size;
            if (head.size <= limit) side.bytes = std::move(head.bytes);
        } catch (const std::exception& e) {
            throw CommandError("could not read " + file + ": " + e.what());
        }
    }
    return side;
}

}  // namespace

// ^{commit} peels an annotated tag down to its commit, and --verify --quiet fails without output.
// An empty rev gives nothing without running git.
std::optional<std::string> resolve_commit(const std::string& root, const std::string& rev) {
    if (rev.empty()) return std::nullopt;
    GitRun r = git_read(root, {"rev-parse", "--verify", "--quiet", "--end-of-options", rev + "^{commit}"});
    if (!r.ok || r.text.empty()) return std::nullopt;
    return r.text;
}

// Diffs the commit against the working tree and adds the lines of untracked files. Any failure of
// the resolve or the diff gives zero totals.
LineTotals line_totals(const std::string& root, const std::string& commit) {
    LineTotals totals;
    // Resolved first, so that nothing from the page reaches diff as an option.
    const auto from = resolve_commit(root, commit);
    if (!from) return totals;
    GitRun stat = git_read(root, diff_args("--numstat", {*from}), true);
    if (!stat.ok) return totals;
    for (const auto& [path, c] : parse_numstat(stat.text)) {
        totals.added += c.added;
        totals.removed += c.removed;
    }
    for (const std::string& file : untracked_files(root)) totals.added += count_untracked(root, file).added;
    return totals;
}

// The totals come from one fork-to-working-tree diff plus the untracked files, so lines are not
// counted twice across the committed, staged and unstaged areas. committed is fork to HEAD, staged
// is HEAD to the index, and unstaged is the index to the working tree.
Json review_changes(const std::string& path, const std::string& base) {
    const std::string root = worktree_root(path);
    const auto head = resolve_commit(root, "HEAD");
    if (!head) throw CommandError("the working tree has no commits yet");
    const auto base_commit = resolve_commit(root, base);
    if (!base_commit) throw CommandError("no branch or commit named " + base);
    const std::string fork =
        must(git_read(root, {"merge-base", *base_commit, *head}), "no history in common with " + base);

    std::vector<FileChange> untracked;
    LineTotals totals;
    for (std::string& file : untracked_files(root)) {
        const Counts c = count_untracked(root, file);
        totals.added += c.added;
        // Untracked entries have no old path and nothing removed.
        untracked.push_back({std::move(file), {}, "untracked", c.added, 0, c.binary});
    }
    GitRun stat = git_read(root, diff_args("--numstat", {fork}), true);
    for (const auto& [file, c] : parse_numstat(must(std::move(stat), "could not count changed lines"))) {
        totals.added += c.added;
        totals.removed += c.removed;
    }

    Json record = Json::object();
    const auto branch = checked_out_branch(root);
    record["root"] = root;
    record["branch"] = branch ? Json(*branch) : Json(nullptr);
    record["base"] = base;
    record["fork_point"] = fork;
    record["head"] = *head;
    record["commits"] = commits_since(root, fork, *head);
    record["committed"] = changes_json(diff_changes(root, {fork, *head}));
    record["staged"] = changes_json(diff_changes(root, {"--cached", *head}));
    record["unstaged"] = changes_json(diff_changes(root, {}));
    record["untracked"] = changes_json(untracked);
    record["added"] = totals.added;
    record["removed"] = totals.removed;
    return record;
}

// A limit of 0 means 1 MiB, and any limit is cut to 32 MiB. The old side uses old_path for a
// rename. The areas compare as follows: all is fork to worktree, committed is fork to HEAD, staged
// is HEAD to stage 0, unstaged is stage 0 to worktree, and untracked has only a new side.
Json file_diff(const std::string& path, const std::string& base, const std::string& file, const std::string& old_path,
               const std::string& area, std::uint64_t limit) {
    const std::string root = worktree_root(path);
    check_relative_path(file);
    const std::string& before = old_path.empty() ? file : old_path;
    check_relative_path(before);
    if (limit == 0) limit = default_diff_limit;
    limit = std::min(limit, largest_diff_limit);

    // A lambda, so that only the areas that need the fork point pay for merge-base.
    auto fork = [&] {
        const auto head = resolve_commit(root, "HEAD");
        const auto base_commit = resolve_commit(root, base);
        if (!head) throw CommandError("the working tree has no commits yet");
        if (!base_commit) throw CommandError("no branch or commit named " + base);
        return must(git_read(root, {"merge-base", *base_commit, *head}), "no history in common with " + base);
    };
    Side old_side, new_side;
    if (area == "all") {
        old_side = blob_side(root, fork() + ":" + before, limit);
        new_side = worktree_side(root, file, limit);
    } else if (area == "committed") {
        old_side = blob_side(root, fork() + ":" + before, limit);
        new_side = blob_side(root, "HEAD:" + file, limit);
    } else if (area == "staged") {
        old_side = blob_side(root, "HEAD:" + before, limit);
        new_side = blob_side(root, ":0:" + file, limit);
    } else if (area == "unstaged") {
        old_side = blob_side(root, ":0:" + before, limit);
        new_side = worktree_side(root, file, limit);
    } else if (area == "untracked") {
        new_side = worktree_side(root, file, limit);
    } else {
        throw CommandError("unknown area: " + area);
    }

    // Example: with a 1 MiB limit and a 2 MiB new side, too_large is true, binary is not checked,
    // and both texts are null, while both sizes are still given.
    const bool too_large = old_side.size > limit || new_side.size > limit;
    const bool binary = !too_large && (looks_binary(old_side.bytes) || looks_binary(new_side.bytes));
    const bool texts = !too_large && !binary;
    Json diff = Json::object();
    diff["path"] = utf8_lossy(file);
    diff["old_path"] = old_path.empty() ? Json(nullptr) : Json(utf8_lossy(old_path));
    diff["area"] = area;
    diff["old_text"] = texts && old_side.exists ? Json(utf8_lossy(old_side.bytes)) : Json(nullptr);
    diff["new_text"] = texts && new_side.exists ? Json(utf8_lossy(new_side.bytes)) : Json(nullptr);
    // A missing side has a null size, such as the old side of an added file.
    diff["old_size"] = old_side.exists ? Json(old_side.size) : Json(nullptr);
    diff["new_size"] = new_side.exists ? Json(new_side.size) : Json(nullptr);
    diff["binary"] = binary;
    diff["too_large"] = too_large;
    diff["limit"] = limit;
    return diff;
}

// When files are given, they follow -- in the add, check and commit commands, so only those paths
// are staged and committed.
Json commit_changes(const std::string& path, const std::string& message, const std::vector<std::string>& files) {
    const std::string root = worktree_root(path);
    if (trim_space(message).empty()) throw CommandError("the commit message is empty");
    for (const std::string& f : files) check_relative_path(f);

    std::vector<std::string> add = {"add", "-A"}, check = {"diff", "--cached", "--quiet", "HEAD"},
                             commit = {"commit", "-q", "-m", message};
    if (!files.empty()) {
        for (auto* args : {&add, &check, &commit}) {
            args->push_back("--");
            args->insert(args->end(), files.begin(), files.end());
        }
    }
    must(git_change(root, add), "could not stage the changes");
    const GitRun staged = git_read(root, check);
    // diff --quiet exits 0 with no staged difference and 1 with one; any other code is an error.
    if (staged.ok) throw CommandError("nothing to commit");
    if (staged.exit_code != 1) throw CommandError("could not compare with HEAD: " + staged.text);
    must(git_change(root, commit), "could not commit");

    const std::string sha = must(git_read(root, {"rev-parse", "HEAD"}), "could not read the new commit");
    Json answer = Json::object();
    answer["commit"] = sha;
    answer["text"] =
        "committed " + sha.substr(0, 7) + ": " + std::string(trim_space(message.substr(0, message.find('\n'))));
    return answer;
}

void discard_file(const std::string& path, const std::string& file, const std::string& old_path) {
    const std::string root = worktree_root(path);
    std::vector<std::string> files = {file};
    // For a rename, the old path is restored too, so both paths go back to HEAD.
    if (!old_path.empty() && old_path != file) files.push_back(old_path);
    for (const std::string& f : files) check_relative_path(f);

    for (const std::string& f : files) {
        // A path counts as tracked if the index knows it or HEAD has it. It is then restored from
        // HEAD in both the index and the working tree.
        const bool tracked = git_read(root, {"ls-files", "--error-unmatch", "--", f}).ok ||
                             git_read(root, {"cat-file", "-e", "HEAD:" + f}).ok;
        if (tracked) {
            must(git_change(root, {"restore", "--source=HEAD", "--staged", "--worktree", "--", f}),
                 "could not discard " + f);
            continue;
        }
        const auto listed =
            nul_fields(must(git_read(root, {"ls-files", "--others", "--exclude-standard", "-z", "--", f}, true),
                            "could not list untracked files"));
        // Only a listed, non-ignored untracked file may be deleted; anything else, ignored files
        // included, has nothing to discard.
        if (std::find(listed.begin(), listed.end(), f) == listed.end())
            throw CommandError("nothing to discard in " + f);
        const std::string full = inside_path(root, f);
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(full, ec))) throw CommandError(f + " is a folder");
        // remove returns false when nothing was removed, and that also fails.
        if (!fs::remove(full, ec) || ec) throw CommandError("could not delete " + f + ": " + ec.message());
    }
}

}  // namespace vexlor
