/*
 * Manages skill packs: built-in packs compiled into the host, and user packs kept as folders under
 * user_skills_folder. Each pack is a set of files with a SKILL.md whose front matter gives the
 * pack's name and description. Listing and reading look up built-ins first and then user folders,
 * and a broken SKILL.md is reported as a problem on the pack's entry instead of failing the call.
 * Importing copies a checked folder into the store under a temporary name and renames it into
 * place, and removing deletes a user folder. Import and removal both hold skills_mutex, so they do
 * not run at the same time.
 */
#include "agents/skill_library.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <vector>

#include "agents/skill_packs.hpp"
#include "agents/skill_platform.hpp"
#include "agents/skills.hpp"
#include "bridge/command_table.hpp"

namespace vexlor {

namespace skill_library {

// One process-wide mutex, created on first use; listing and reading do not take it.
std::mutex& skills_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Paths are built from UTF-8 through u8string, so non-ASCII names do not depend on the platform's
// narrow encoding; to_text converts back, using '/' separators.
fs::path to_path(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string to_text(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + to_text(path));
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (in.bad()) throw std::runtime_error("cannot read " + to_text(path));
    return bytes;
}

void write_whole(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the check makes a failure to flush the last bytes count as a write error.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + to_text(path));
}

bool contained(const std::string& relative) {
    const fs::path path = to_path(relative);
    // Rejects empty, absolute and rooted paths and any "." or ".." part, so "a/../b" is refused
    // even though it would stay inside.
    if (relative.empty() || path.is_absolute() || path.has_root_name() || path.has_root_directory()) return false;
    for (const fs::path& part : path)
        if (part == ".." || part == ".") return false;
    return true;
}

namespace {

constexpr std::size_t max_import_files = 500;
// 16 MiB, the total size of the files one import may copy.
constexpr std::uintmax_t max_import_bytes = 16u << 20;
constexpr std::size_t max_description = 1024;

const std::map<std::string, Pack>& builtin_packs() {
    // Built once, on the first call, and shared for the life of the process.
    static const std::map<std::string, Pack> packs = [] {
        std::map<std::string, Pack> out;
        for (const BuiltinSkillFile& file : builtin_skill_files()) {
            // Built-in file paths have the form "pack/relative path", and the first segment names
            // the pack. So "review/SKILL.md" puts SKILL.md in the pack review, and a path with no
            // '/' belongs to no pack.
            const std::size_t slash = file.path.find('/');
            if (slash == std::string_view::npos) continue;
            const std::string name(file.path.substr(0, slash));
            Pack& pack = out[name];
            pack.name = name;
            pack.source = "built-in";
            pack.files[std::string(file.path.substr(slash + 1))] = std::string(file.bytes);
        }
        return out;
    }();
    return packs;
}

std::map<std::string, std::string> read_folder_files(const fs::path& folder) {
    std::map<std::string, std::string> files;
    // Every regular file below folder, keyed by its generic relative path; errors while walking
    // the folder or reading a file throw.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[to_text(entry.path().lexically_relative(folder))] = read_whole(entry.path());
    return files;
}

std::optional<Pack> user_pack(const std::string& name) {
    const fs::path folder = to_path(user_skills_folder()) / to_path(name);
    std::error_code ec;
    // A missing store or pack folder gives nullopt; a folder that exists but cannot be read throws
    // from read_folder_files.
    if (!fs::is_directory(folder, ec)) return std::nullopt;
    return Pack{name, "user", read_folder_files(folder)};
}

std::optional<Pack> find_pack(const std::string& name) {
    // A built-in pack hides a user folder of the same name.
    if (auto it = builtin_packs().find(name); it != builtin_packs().end()) return it->second;
    return user_pack(name);
}

Json pack_entry(const Pack& pack) {
    Json entry = Json::object();
    entry["name"] = pack.name;
    entry["source"] = pack.source;
    Json files = Json::array();
    for (const auto& [path, bytes] : pack.files) files.push_back(path);
    entry["files"] = std::move(files);
    // The description stays empty unless SKILL.md is present and valid. Any fault is reported
    // under "problem", so one broken pack does not stop the listing.
    entry["description"] = "";
    auto skill = pack.files.find("SKILL.md");
    try {
        if (skill == pack.files.end()) throw CommandError("the pack has no SKILL.md");
        const SkillMeta meta = read_skill_meta(skill->second);
        if (meta.name != pack.name) throw CommandError("its SKILL.md names " + meta.name);
        entry["description"] = meta.description;
    } catch (const std::exception& e) {
        entry["problem"] = e.what();
    }
    return entry;
}

}  // namespace

void require_name(const std::string& name) {
    if (!valid_skill_name(name))
        throw CommandError(
            "\"" + name + "\" is not a skill name: lower-case letters and digits joined by single hyphens, at most 64");
}

Pack require_pack(const std::string& name) {
    // The name is checked before any lookup, so text such as "../x" never reaches a path join.
    require_name(name);
    std::optional<Pack> pack = find_pack(name);
    if (!pack) throw CommandError("there is no skill pack named " + name);
    return *pack;
}

}  // namespace skill_library

using namespace skill_library;

bool valid_skill_name(std::string_view name) {
    // Rejects a leading or trailing hyphen and, through previous, two hyphens in a row: "a-b2"
    // passes, while "a--b" and "-ab" fail.
    if (name.empty() || name.size() > 64 || name.front() == '-' || name.back() == '-') return false;
    char previous = 0;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c == '-' && previous != '-');
        if (!ok) return false;
        previous = c;
    }
    return true;
}

SkillMeta read_skill_meta(std::string_view text) {
    // A UTF-8 byte order mark before the first --- line is ignored.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    auto take_line = [&text]() -> std::optional<std::string_view> {
        if (text.empty()) return std::nullopt;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    };
    if (take_line() != std::string_view("---"))
        throw CommandError("SKILL.md does not start with front matter between --- lines");
    const char* start = text.data();
    std::optional<std::string_view> line;
    std::size_t length = 0;
    while ((line = take_line()) && *line != "---") length = static_cast<std::size_t>(text.data() - start);
    if (!line) throw CommandError("SKILL.md's front matter has no closing --- line");

    std::map<std::string, std::string> values;
    try {
        values = parse_front_matter(std::string_view(start, length));
    } catch (const std::exception& e) {
        throw CommandError(std::string("SKILL.md's front matter is not valid YAML: ") + e.what());
    }
    SkillMeta meta;
    // A key missing from the front matter reads as an empty text, so a missing name or description
    // is caught by the checks below.
    meta.name = values["name"];
    meta.description = values["description"];
    if (meta.name.empty()) throw CommandError("SKILL.md's front matter has no name");
    if (!valid_skill_name(meta.name))
        throw CommandError("SKILL.md's name \"" + meta.name +
                           "\" is not lower-case letters and digits joined by single hyphens (at most 64)");
    if (meta.description.find_first_not_of(" \t\r\n") == std::string::npos)
        throw CommandError("SKILL.md's front matter has no description");
    // The limit counts bytes of the description.
    if (meta.description.size() > max_description)
        throw CommandError("SKILL.md's description is longer than 1024 characters");
    return meta;
}

Json list_skill_packs() {
    Json out = Json::array();
    // Built-ins come first in name order, then user folders sorted by name. Folders with invalid
    // names, or with the name of a built-in, are left out, which also hides the dot-prefixed
    // temporary folder an import uses while copying.
    for (const auto& [name, pack] : builtin_packs()) out.push_back(pack_entry(pack));
    std::error_code ec;
    const fs::path store = to_path(user_skills_folder());
    if (!fs::is_directory(store, ec)) return out;
    std::vector<std::string> names;
    // If the store cannot be read, the iterator starts at its end with ec set, so only the
    // built-ins are listed.
    for (const fs::directory_entry& entry : fs::directory_iterator(store, ec)) {
        const std::string name = to_text(entry.path().filename());
        if (entry.is_directory() && valid_skill_name(name) && !builtin_packs().count(name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        if (std::optional<Pack> pack = user_pack(name)) out.push_back(pack_entry(*pack));
    return out;
}

Json read_skill_pack(const std::string& name, const std::string& file) {
    const Pack pack = require_pack(name);
    // file must match a key exactly: a '/'-separated path relative to the pack.
    auto it = pack.files.find(file);
    if (it == pack.files.end()) throw CommandError("the skill pack " + name + " has no file " + file);
    return {{"name", name}, {"file", file}, {"text", it->second}};
}

Json import_skill_pack(const std::string& folder) {
    std::lock_guard lock(skills_mutex());
    fs::path source = to_path(folder).lexically_normal();
    // lexically_normal keeps a trailing separator as an empty last element, so "/x/pack/" becomes
    // "/x/pack" here and its filename is the pack name.
    if (source.filename().empty()) source = source.parent_path();  // a trailing separator
    std::error_code ec;
    if (folder.empty() || !source.is_absolute() || !fs::is_directory(source, ec))
        throw CommandError(folder + " is not a folder");
    if (!fs::is_regular_file(source / "SKILL.md", ec))
        throw CommandError("cannot add " + folder + " as a skill pack: it has no SKILL.md");

    SkillMeta meta;
    try {
        meta = read_skill_meta(read_whole(source / "SKILL.md"));
    } catch (const std::exception& e) {
        throw CommandError("cannot add " + folder + " as a skill pack: " + e.what());
    }
    const std::string folder_name = to_text(source.filename());
    if (folder_name != meta.name)
        throw CommandError("cannot add " + folder + " as a skill pack: the folder is named " + folder_name +
                           " but its SKILL.md names " + meta.name + "; the two must match");
    if (builtin_packs().count(meta.name)) throw CommandError("a built-in skill pack is already named " + meta.name);
    const fs::path store = to_path(user_skills_folder());
    const fs::path target = store / to_path(meta.name);
    // symlink_status makes even a dangling link at the target count as a pack already added.
    if (fs::exists(fs::symlink_status(target, ec)))
        throw CommandError("a skill pack named " + meta.name + " is already added; remove it first");

    // Everything is checked before anything is copied.
    std::vector<fs::path> files;
    std::uintmax_t total = 0;
    for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = it->path().lexically_relative(source);
        const fs::file_status status = it->symlink_status();
        // A .git entry is skipped, and when it is a folder nothing under it is visited.
        if (it->path().filename() == ".git") {
            if (fs::is_directory(status)) it.disable_recursion_pending();
            continue;
        }
        if (fs::is_symlink(status))
            throw CommandError("cannot add " + folder + " as a skill pack: " + to_text(relative) +
                               " is a link; a pack holds plain files and folders");
        if (fs::is_directory(status)) continue;
        if (!fs::is_regular_file(status))
            throw CommandError("cannot add " + folder + " as a skill pack: " + to_text(relative) +
                               " is not a plain file");
        total += it->file_size();
        files.push_back(relative);
        // The limits are checked after each file is added, so the 501st file, or the byte that
        // takes the total past 16 MiB, stops the import before anything is copied.
        if (files.size() > max_import_files || total > max_import_bytes)
            throw CommandError("cannot add " + folder + " as a skill pack: it holds more than " +
                               std::to_string(max_import_files) + " files or 16 MB");
    }

    // Copied beside the store and renamed in, so a failed copy leaves no half pack behind.
    fs::create_directories(store);
    // The leading '.' keeps the temporary folder out of the listing, and anything already at that
    // path is removed first.
    const fs::path incoming = store / to_path("." + meta.name + ".incoming");
    fs::remove_all(incoming, ec);
    try {
        for (const fs::path& relative : files) {
            fs::create_directories((incoming / relative).parent_path());
            fs::copy_file(source / relative, incoming / relative);
        }
        // Makes sure the temporary folder exists even if no file created it, so the rename has a
        // folder to move.
        fs::create_directories(incoming);
        fs::rename(incoming, target);
    } catch (const std::exception& e) {
        fs::remove_all(incoming, ec);
        throw CommandError("cannot copy " + folder + " into the skill packs: " + e.what());
    }
    // The new folder is read back so the result describes the pack the same way the listing would.
    return pack_entry(*user_pack(meta.name));
}

void forget_skill_pack(const std::string& name) {
    std::lock_guard lock(skills_mutex());
    require_name(name);
    // Built-in names are refused before the disk is touched.
    if (builtin_packs().count(name)) throw CommandError(name + " is a built-in skill pack and cannot be removed");
    const fs::path target = to_path(user_skills_folder()) / to_path(name);
    std::error_code ec;
    if (!fs::is_directory(target, ec)) throw CommandError("there is no added skill pack named " + name);
    // remove_all reports its failure through ec, which becomes the CommandError below.
    fs::remove_all(target, ec);
    if (ec) throw CommandError("cannot remove the skill pack " + name + ": " + ec.message());
}

}  // namespace vexlor
