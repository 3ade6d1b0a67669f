#include "agents/skills.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "agents/skill_packs.hpp"
#include "agents/skill_platform.hpp"
#include "bridge/command_table.hpp"

namespace vexlor {

namespace {

namespace fs = std::filesystem;

// The project folders each agent CLI reads skills from, one pack per subfolder. Claude Code reads
// .claude/skills; Codex and Gemini CLI both read .agents/skills (Gemini CLI also .gemini/skills).
constexpr std::array<std::string_view, 2> install_folders = {".claude/skills", ".agents/skills"};

struct SkillReader {
    std::string_view folder;
    std::vector<std::string_view> agents;
};
const std::array<SkillReader, 3> skill_readers = {{
    {".claude/skills", {"claude"}},
    {".agents/skills", {"codex", "gemini"}},
    {".gemini/skills", {"gemini"}},
}};

constexpr std::size_t max_import_files = 500;
constexpr std::uintmax_t max_import_bytes = 16u << 20;
constexpr std::size_t max_description = 1024;
constexpr int record_version = 1;

// Adding, removing and importing change the record and the user's packs as a whole.
std::mutex skills_mutex;

struct Pack {
    std::string name;
    std::string source;                        // "built-in" or "user"
    std::map<std::string, std::string> files;  // generic relative path -> bytes
};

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
    out.close();
    if (!out) throw std::runtime_error("cannot write " + to_text(path));
}

// Enough to notice that the user edited a file Vexlor wrote; not a defence against anyone.
std::string fingerprint(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    std::string text = std::to_string(bytes.size()) + ":";
    for (int shift = 60; shift >= 0; shift -= 4) text += "0123456789abcdef"[(hash >> shift) & 0xF];
    return text;
}

// A relative path that stays inside the folder it is joined to.
bool contained(const std::string& relative) {
    const fs::path path = to_path(relative);
    if (relative.empty() || path.is_absolute() || path.has_root_name() || path.has_root_directory()) return false;
    for (const fs::path& part : path)
        if (part == ".." || part == ".") return false;
    return true;
}

const std::map<std::string, Pack>& builtin_packs() {
    static const std::map<std::string, Pack> packs = [] {
        std::map<std::string, Pack> out;
        for (const BuiltinSkillFile& file : builtin_skill_files()) {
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
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[to_text(entry.path().lexically_relative(folder))] = read_whole(entry.path());
    return files;
}

std::optional<Pack> user_pack(const std::string& name) {
    const fs::path folder = to_path(user_skills_folder()) / to_path(name);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::nullopt;
    return Pack{name, "user", read_folder_files(folder)};
}

std::optional<Pack> find_pack(const std::string& name) {
    if (auto it = builtin_packs().find(name); it != builtin_packs().end()) return it->second;
    return user_pack(name);
}

void require_name(const std::string& name) {
    if (!valid_skill_name(name))
        throw CommandError(
            "\"" + name + "\" is not a skill name: lower-case letters and digits joined by single hyphens, at most 64");
}

Pack require_pack(const std::string& name) {
    require_name(name);
    std::optional<Pack> pack = find_pack(name);
    if (!pack) throw CommandError("there is no skill pack named " + name);
    return *pack;
}

fs::path require_project(const std::string& root) {
    const fs::path path = to_path(root);
    std::error_code ec;
    if (root.empty() || !path.is_absolute() || !fs::is_directory(path, ec))
        throw CommandError("the project folder " + root + " does not exist or is not a folder");
    const fs::path canonical = fs::canonical(path, ec);
    if (ec) throw CommandError("cannot open the project folder " + root + ": " + ec.message());
    return canonical;
}

Json pack_entry(const Pack& pack) {
    Json entry = Json::object();
    entry["name"] = pack.name;
    entry["source"] = pack.source;
    Json files = Json::array();
    for (const auto& [path, bytes] : pack.files) files.push_back(path);
    entry["files"] = std::move(files);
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

// The record of what was added where: {version, projects: {root: {pack: {files: {path: print},
// folders: [path]}}}}. A record that cannot be read is set aside, never overwritten.
Json load_record() {
    const fs::path file = to_path(skills_record_file());
    Json empty = {{"version", record_version}, {"projects", Json::object()}};
    std::error_code ec;
    if (!fs::exists(file, ec)) return empty;
    try {
        Json record = Json::parse(read_whole(file));
        if (record.value("version", 0) != record_version || !record["projects"].is_object())
            throw std::runtime_error("unknown format");
        return record;
    } catch (const std::exception& e) {
        fs::path aside = file;
        aside += ".unreadable";
        fs::rename(file, aside, ec);
        std::cerr << "vexlor: the record of added skill packs could not be read (" << e.what() << "); it was moved to "
                  << to_text(aside) << "\n";
        return empty;
    }
}

void save_record(const Json& record) {
    const fs::path file = to_path(skills_record_file());
    fs::create_directories(file.parent_path());
    fs::path temp = file;
    temp += ".tmp";
    write_whole(temp, record.dump(2) + "\n");
    fs::rename(temp, file);
}

// Creates each missing folder of relative under root, noting the ones it made.
void make_folders(const fs::path& root, const fs::path& relative, std::vector<std::string>& made) {
    fs::path current = root;
    fs::path so_far;
    for (const fs::path& part : relative) {
        current /= part;
        so_far /= part;
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(current, ec);
        if (fs::exists(status)) {
            if (!fs::is_directory(current, ec))
                throw std::runtime_error(to_text(so_far) + " is in the way and is not a folder");
            continue;
        }
        fs::create_directory(current);
        made.push_back(to_text(so_far));
    }
}

// Deepest first, and only while empty: what the user put inside stays.
void remove_empty_folders(const fs::path& root, std::vector<std::string> folders) {
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& folder : folders) {
        if (!contained(folder)) continue;
        std::error_code ec;
        const fs::path path = root / to_path(folder);
        if (fs::is_directory(fs::symlink_status(path, ec)) && fs::is_empty(path, ec)) fs::remove(path, ec);
    }
}

}  // namespace

bool valid_skill_name(std::string_view name) {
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
    meta.name = values["name"];
    meta.description = values["description"];
    if (meta.name.empty()) throw CommandError("SKILL.md's front matter has no name");
    if (!valid_skill_name(meta.name))
        throw CommandError("SKILL.md's name \"" + meta.name +
                           "\" is not lower-case letters and digits joined by single hyphens (at most 64)");
    if (meta.description.find_first_not_of(" \t\r\n") == std::string::npos)
        throw CommandError("SKILL.md's front matter has no description");
    if (meta.description.size() > max_description)
        throw CommandError("SKILL.md's description is longer than 1024 characters");
    return meta;
}

Json list_skill_packs() {
    Json out = Json::array();
    for (const auto& [name, pack] : builtin_packs()) out.push_back(pack_entry(pack));
    std::error_code ec;
    const fs::path store = to_path(user_skills_folder());
    if (!fs::is_directory(store, ec)) return out;
    std::vector<std::string> names;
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
    auto it = pack.files.find(file);
    if (it == pack.files.end()) throw CommandError("the skill pack " + name + " has no file " + file);
    return {{"name", name}, {"file", file}, {"text", it->second}};
}

Json import_skill_pack(const std::string& folder) {
    std::lock_guard lock(skills_mutex);
    fs::path source = to_path(folder).lexically_normal();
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
    if (fs::exists(fs::symlink_status(target, ec)))
        throw CommandError("a skill pack named " + meta.name + " is already added; remove it first");

    // Everything is checked before anything is copied.
    std::vector<fs::path> files;
    std::uintmax_t total = 0;
    for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = it->path().lexically_relative(source);
        const fs::file_status status = it->symlink_status();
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
        if (files.size() > max_import_files || total > max_import_bytes)
            throw CommandError("cannot add " + folder + " as a skill pack: it holds more than " +
                               std::to_string(max_import_files) + " files or 16 MB");
    }

    // Copied beside the store and renamed in, so a failed copy leaves no half pack behind.
    fs::create_directories(store);
    const fs::path incoming = store / to_path("." + meta.name + ".incoming");
    fs::remove_all(incoming, ec);
    try {
        for (const fs::path& relative : files) {
            fs::create_directories((incoming / relative).parent_path());
            fs::copy_file(source / relative, incoming / relative);
        }
        fs::create_directories(incoming);
        fs::rename(incoming, target);
    } catch (const std::exception& e) {
        fs::remove_all(incoming, ec);
        throw CommandError("cannot copy " + folder + " into the skill packs: " + e.what());
    }
    return pack_entry(*user_pack(meta.name));
}

void forget_skill_pack(const std::string& name) {
    std::lock_guard lock(skills_mutex);
    require_name(name);
    if (builtin_packs().count(name)) throw CommandError(name + " is a built-in skill pack and cannot be removed");
    const fs::path target = to_path(user_skills_folder()) / to_path(name);
    std::error_code ec;
    if (!fs::is_directory(target, ec)) throw CommandError("there is no added skill pack named " + name);
    fs::remove_all(target, ec);
    if (ec) throw CommandError("cannot remove the skill pack " + name + ": " + ec.message());
}

Json add_skill_pack(const std::string& root, const std::string& name) {
    std::lock_guard lock(skills_mutex);
    const Pack pack = require_pack(name);
    const fs::path project = require_project(root);
    auto skill = pack.files.find("SKILL.md");
    if (skill == pack.files.end()) throw CommandError("the skill pack " + name + " has no SKILL.md");
    read_skill_meta(skill->second);

    Json record = load_record();
    const std::string key = to_text(project);
    Json& packs = record["projects"][key];
    if (packs.is_object() && packs.contains(name))
        throw CommandError("the skill pack " + name + " is already added to this project");

    std::error_code ec;
    for (std::string_view folder : install_folders) {
        const fs::path target = project / to_path(folder) / to_path(name);
        if (fs::exists(fs::symlink_status(target, ec)))
            throw CommandError(to_text(to_path(folder) / to_path(name)) +
                               " already exists in the project; Vexlor leaves it as it is");
    }

    std::vector<std::string> made;
    Json written = Json::object();
    try {
        for (std::string_view folder : install_folders) {
            const fs::path base = to_path(folder) / to_path(name);
            make_folders(project, base, made);
            for (const auto& [path, bytes] : pack.files) {
                const fs::path relative = base / to_path(path);
                make_folders(project, relative.parent_path(), made);
                written[to_text(relative)] = fingerprint(bytes);  // before the write, so a failed one is undone too
                write_whole(project / relative, bytes);
            }
        }
    } catch (const std::exception& e) {
        for (const auto& [path, print] : written.items()) fs::remove(project / to_path(path), ec);
        remove_empty_folders(project, made);
        throw CommandError("cannot add the skill pack " + name + " to " + root + ": " + e.what());
    }

    packs[name] = {{"files", written}, {"folders", made}};
    save_record(record);
    Json paths = Json::array();
    for (const auto& [path, print] : written.items()) paths.push_back(path);
    return {{"name", name}, {"written", std::move(paths)}};
}

Json remove_skill_pack(const std::string& root, const std::string& name) {
    std::lock_guard lock(skills_mutex);
    require_name(name);
    const fs::path project = require_project(root);
    Json record = load_record();
    const std::string key = to_text(project);
    Json& projects = record["projects"];
    if (!projects.contains(key) || !projects[key].contains(name))
        throw CommandError("the skill pack " + name + " was not added to this project by Vexlor; nothing was changed");
    const Json entry = projects[key][name];

    Json removed = Json::array();
    Json kept = Json::array();
    std::error_code ec;
    const Json files = entry.value("files", Json::object());
    for (const auto& [path, print] : files.items()) {
        if (!contained(path)) continue;
        const fs::path file = project / to_path(path);
        if (!fs::is_regular_file(fs::symlink_status(file, ec))) continue;  // gone, or replaced by the user
        std::string bytes;
        try {
            bytes = read_whole(file);
        } catch (const std::exception&) {
            kept.push_back(path);
            continue;
        }
        if (print.is_string() && fingerprint(bytes) == print.get<std::string>() && fs::remove(file, ec))
            removed.push_back(path);
        else
            kept.push_back(path);
    }
    std::vector<std::string> folders;
    for (const Json& folder : entry.value("folders", Json::array()))
        if (folder.is_string()) folders.push_back(folder.get<std::string>());
    remove_empty_folders(project, folders);

    projects[key].erase(name);
    if (projects[key].empty()) projects.erase(key);
    save_record(record);
    return {{"name", name}, {"removed", std::move(removed)}, {"kept", std::move(kept)}};
}

Json project_skills(const std::string& root) {
    const fs::path project = require_project(root);
    Json added = Json::object();
    {
        std::lock_guard lock(skills_mutex);
        Json record = load_record();
        if (record["projects"].contains(to_text(project))) added = record["projects"][to_text(project)];
    }

    struct Found {
        std::string description;
        std::string problem;
        std::set<std::string> agents;
    };
    std::map<std::string, Found> found;
    std::error_code ec;
    for (const SkillReader& reader : skill_readers) {
        const fs::path folder = project / to_path(reader.folder);
        if (!fs::is_directory(folder, ec)) continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
            if (!fs::is_regular_file(entry.path() / "SKILL.md", ec)) continue;
            Found& skill = found[to_text(entry.path().filename())];
            for (std::string_view agent : reader.agents) skill.agents.emplace(agent);
            if (!skill.description.empty()) continue;
            try {
                skill.description = read_skill_meta(read_whole(entry.path() / "SKILL.md")).description;
                skill.problem.clear();
            } catch (const std::exception& e) {
                skill.problem = e.what();
            }
        }
    }

    Json out = Json::array();
    for (const auto& [name, skill] : found) {
        bool changed = false;
        const bool by_vexlor = added.contains(name);
        const Json files = by_vexlor ? added[name].value("files", Json::object()) : Json::object();
        for (const auto& [path, print] : files.items()) {
            std::string bytes;
            try {
                bytes = contained(path) ? read_whole(project / to_path(path)) : std::string();
            } catch (const std::exception&) {
                changed = true;
                break;
            }
            if (!print.is_string() || fingerprint(bytes) != print.get<std::string>()) {
                changed = true;
                break;
            }
        }
        Json entry = {{"name", name},
                      {"description", skill.description},
                      {"agents", skill.agents},
                      {"added", by_vexlor},
                      {"changed", changed}};
        if (!skill.problem.empty()) entry["problem"] = skill.problem;
        out.push_back(std::move(entry));
    }
    return out;
}

void register_skill_commands(CommandTable& table) {
    table.add_async("skills_list", [](const Args&) { return list_skill_packs(); });
    table.add_async("skills_read", [](const Args& args) {
        const std::string name = args.text("name");
        return read_skill_pack(name, args.has("file") ? args.text("file") : "SKILL.md");
    });
    table.add_async("skills_import", [](const Args& args) { return import_skill_pack(args.text("folder")); });
    table.add_async("skills_forget", [](const Args& args) {
        forget_skill_pack(args.text("name"));
        return Json(nullptr);
    });
    table.add_async("skills_add_to_project",
                    [](const Args& args) { return add_skill_pack(args.text("root"), args.text("name")); });
    table.add_async("skills_remove_from_project",
                    [](const Args& args) { return remove_skill_pack(args.text("root"), args.text("name")); });
    table.add_async("skills_in_project", [](const Args& args) { return project_skills(args.text("root")); });
}

}  // namespace vexlor
