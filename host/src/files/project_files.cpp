#include "files/project_files.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

#include "bridge/command_table.hpp"
#include "base/text.hpp"
#include "platform/beneath.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace vexlor {

namespace {

std::string without_zero_bytes(std::string text) {
    if (text.find('\0') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size() + 64);
    for (const char c : text) {
        if (c == '\0')
            out += "\xEF\xBF\xBD";
        else
            out += c;
    }
    return out;
}

// A zero byte would end the path early for the system (a.txt\0.png reads a.txt), and no
// control character belongs in a path the page sends.
std::string checked_path(const Args& args) {
    std::string path = args.text("path");
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02x", byte);
            throw CommandError("the path holds a control character (" + std::string(code) + "): " + utf8_lossy(path));
        }
    }
    return path;
}

bool is_hidden(std::string_view name) {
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
        const ListedEntry* entry;
    };
    std::vector<Sorted> kept;
    kept.reserve(listed.size());
    for (const ListedEntry& e : listed) {
        if (is_hidden(e.name)) continue;
        std::string name = utf8_lossy(e.name);
        std::string key = lower_case_key(name);
        kept.push_back({std::move(key), std::move(name), &e});
    }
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

Json read_text(const std::string& path, const std::vector<std::string>& roots) {
    // Within the open projects and their agents' folders only, never following a link out.
    const auto root = std::find_if(roots.begin(), roots.end(),
                                   [&](const std::string& r) { return !r.empty() && lexically_inside(r, path); });
    if (root == roots.end()) throw CommandError("not inside an open project: " + path);
    FileHead head;
    try {
        head = read_file_head_beneath(*root, path, read_text_limit);
    } catch (const std::runtime_error& e) {
        throw CommandError(e.what());
    }
    const std::string_view probe = std::string_view(head.bytes).substr(0, binary_probe_bytes);
    if (probe.find('\0') != std::string_view::npos) throw CommandError("binary file");

    Json content = Json::object();
    // A character cut by the limit is one replacement character, as any cut-off end is. A zero
    // byte past the probe is one too: it is no text, and views would end the line there.
    content["text"] = without_zero_bytes(utf8_lossy(head.bytes));
    content["size"] = head.size;
    content["truncated"] = head.size > read_text_limit;
    return content;
}

void register_file_commands(CommandTable& table, ReadableRoots roots) {
    table.add_async("fs_list_dir", [](const Args& args) { return list_dir(checked_path(args)); });
    table.add_async("fs_read_text", [roots = std::move(roots)](const Args& args) {
        const std::string path = checked_path(args);
        return read_text(path, roots ? roots() : std::vector<std::string>{});
    });
}

}  // namespace vexlor
