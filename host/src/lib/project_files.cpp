/*
 * Handles the file browser's commands: folder listings, the start of a text file, and git statuses
 * for a repository's files. list_dir drops a few names, turns each name into valid UTF-8, and
 * sorts folders first, then by lower-case key. read_text refuses a file with a zero byte near its
 * start, and keeps a character cut by the read limit from turning into several replacement
 * characters.
 */
#include "lib/project_files.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "git/git_runner.hpp"
#include "git/status_entries.hpp"
#include "lib/command_table.hpp"
#include "lib/text.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace vexlor {

namespace {

// How many bytes at the end start a character that the read limit cut off.
std::size_t cut_character_bytes(std::string_view bytes) {
    // For bytes ending E2 82 (a three-byte character cut after two): 82 is a continuation byte; at
    // back 2, E2 is a three-byte lead and 3 > 2, so 2 is returned. A complete E2 82 AC finds its
    // lead at back 3, and 3 > 3 is false, so 0 is returned.
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: keep looking for the lead
        const std::size_t length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

bool is_hidden(std::string_view name) {
    // Names are matched exactly, so "Target" or "node_modules2" are still listed.
    static constexpr std::array<std::string_view, 4> hidden = {".git", ".vexlor", "node_modules", "target"};
    return std::find(hidden.begin(), hidden.end(), name) != hidden.end();
}

}  // namespace

Json list_dir(const std::string& path) {
    std::vector<ListedEntry> listed;
    try {
        listed = list_directory(path);
    } catch (const std::exception& e) {
        throw CommandError("cannot open " + path + ": " + e.what());
    }

    struct Sorted {
        std::string key;
        std::string name;
        // Points into listed, which is not changed while kept is in use.
        const ListedEntry* entry;
    };
    std::vector<Sorted> kept;
    kept.reserve(listed.size());
    for (const ListedEntry& e : listed) {
        if (is_hidden(e.name)) continue;
        std::string name = valid_utf8(e.name);
        std::string key = lower_case_key(name);
        kept.push_back({std::move(key), std::move(name), &e});
    }
    // The sort is stable, so names with equal keys, such as "README" and "readme", keep the order
    // the listing gave them.
    std::stable_sort(kept.begin(), kept.end(), [](const Sorted& a, const Sorted& b) {
        if (a.entry->is_dir != b.entry->is_dir) return a.entry->is_dir;
        return a.key < b.key;  // std::string compares as unsigned bytes
    });

    Json entries = Json::array();
    for (Sorted& s : kept) {
        Json entry = Json::object();
        std::string full = join_path(path, s.name);
        entry["name"] = std::move(s.name);
        entry["path"] = std::move(full);
        entry["is_dir"] = s.entry->is_dir;
        entry["size"] = s.entry->size;
        entries.push_back(std::move(entry));
    }
    return entries;
}

Json read_text(const std::string& path) {
    const FileHead head = read_file_head(path, read_text_limit);
    // Only the first binary_probe_bytes are checked for a zero byte.
    const std::string_view probe = std::string_view(head.bytes).substr(0, binary_probe_bytes);
    if (probe.find('\0') != std::string_view::npos) throw CommandError("binary file");

    Json content = Json::object();
    // A cut character is one replacement character, not one per byte left of it.
    const std::size_t cut = cut_character_bytes(head.bytes);
    std::string text = valid_utf8(std::string_view(head.bytes).substr(0, head.bytes.size() - cut));
    // The UTF-8 form of U+FFFD stands for the cut character.
    if (cut) text += "\xEF\xBF\xBD";
    content["text"] = std::move(text);
    content["size"] = head.size;
    // size is the file's full length; truncated says the text stops at read_text_limit.
    content["truncated"] = head.size > read_text_limit;
    return content;
}

Json file_statuses(const std::string& path) {
    Json entries = Json::array();
    GitRun root = run_git(path, {"rev-parse", "--show-toplevel"});
    // Outside a repository, or when status fails, the result is an empty list rather than an
    // error.
    if (!root.ok) return entries;
    GitRun status = run_git_raw(root.text, status_args());
    if (!status.ok) return entries;
    for (StatusEntry& s : parse_status(status.text)) {
        Json entry = Json::object();
        // Status paths are relative to the top level, so they are joined to it.
        entry["path"] = join_path(root.text, s.path);
        entry["status"] = std::move(s.status);
        entries.push_back(std::move(entry));
    }
    return entries;
}

void register_file_commands(CommandTable& table) {
    table.add("fs_list_dir", [](const Args& args) { return list_dir(args.text("path")); });
    table.add("fs_read_text", [](const Args& args) { return read_text(args.text("path")); });
    table.add("git_file_statuses", [](const Args& args) { return file_statuses(args.text("path")); });
}

}  // namespace vexlor
