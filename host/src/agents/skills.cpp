/*
 * Places skill packs into a project folder, takes them back and reports which skills a project
 * holds. It keeps a JSON record, keyed by canonical project path, of every file written with its
 * fingerprint and every folder created. Install targets come from the CLI catalog: a pack is
 * copied into the first skill folder of each CLI, each folder once, while listing scans every
 * folder any CLI reads. Adding and removing hold skills_mutex across load_record, the file changes
 * and save_record; project_skills holds it only to read the record.
 */
#include "agents/skills.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "bridge/cli_catalog.hpp"
#include "agents/skill_library.hpp"
#include "agents/skill_platform.hpp"
#include "bridge/command_table.hpp"
#include "platform/beneath.hpp"

namespace vexlor {

using namespace skill_library;

namespace {

// The project folders the agent CLIs read skills from (their catalog entries), one pack per
// subfolder. A pack is written to each CLI's first folder, so that every CLI finds it.
struct SkillReader {
    // A folder path relative to the project root, as the catalog gives it.
    std::string folder;
    // Provider ids of every CLI whose catalog entry lists this folder; a folder listed by several
    // CLIs appears once, with all of them.
    std::vector<std::string> agents;
};

std::vector<SkillReader> skill_readers() {
    std::vector<SkillReader> readers;
    for (const CliEntry& cli : cli_catalog()) {
        for (const std::string& folder : cli.skill_folders) {
            auto it =
                std::find_if(readers.begin(), readers.end(), [&](const SkillReader& r) { return r.folder == folder; });
            // New folders are appended, so readers keep the order in which the catalog first names
            // them.
            if (it == readers.end()) it = readers.insert(readers.end(), SkillReader{folder, {}});
            it->agents.push_back(cli.provider);
        }
    }
    return readers;
}

std::vector<std::string> install_folders() {
    std::vector<std::string> folders;
    for (const CliEntry& cli : cli_catalog()) {
        // A CLI with no skill folders gets nothing written; the others add only their first
        // folder, and a first folder shared by two CLIs is listed once, so the pack is written
        // there once.
        if (cli.skill_folders.empty()) continue;
        const std::string& first = cli.skill_folders.front();
        if (std::find(folders.begin(), folders.end(), first) == folders.end()) folders.push_back(first);
    }
    return folders;
}

// load_record treats a record with any other version as unreadable and sets it aside.
constexpr int record_version = 1;

// Enough to notice that the user edited a file Vexlor wrote; not a defence against anyone.
std::string fingerprint(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    // The text is the byte count, a colon, then the 64-bit hash as 16 lower-case hex digits, most
    // significant first; equal bytes always give equal text.
    std::string text = std::to_string(bytes.size()) + ":";
    for (int shift = 60; shift >= 0; shift -= 4) text += "0123456789abcdef"[(hash >> shift) & 0xF];
    return text;
}

fs::path require_project(const std::string& root) {
    const fs::path path = to_path(root);
    std::error_code ec;
    if (root.empty() || !path.is_absolute() || !fs::is_directory(path, ec))
        throw CommandError("the project folder " + root + " does not exist or is not a folder");
    // The canonical path is the record's key, so two spellings of the same folder share one entry.
    const fs::path canonical = fs::canonical(path, ec);
    if (ec) throw CommandError("cannot open the project folder " + root + ": " + ec.message());
    return canonical;
}

// The record of what was added where: {version, projects: {root: {pack: {files: {path: print},
// folders: [path]}}}}. A record that cannot be read is set aside, never overwritten.
Json load_record() {
    const fs::path file = to_path(skills_record_file());
    Json empty = {{"version", record_version}, {"projects", Json::object()}};
    std::error_code ec;
    // A missing record is not an error: the first add starts from the empty one.
    if (!fs::exists(file, ec)) return empty;
    try {
        Json record = Json::parse(read_whole(file));
        if (record.value("version", 0) != record_version || !record["projects"].is_object())
            throw std::runtime_error("unknown format");
        return record;
    } catch (const std::exception& e) {
        fs::path aside = file;
        aside += ".unreadable";
        // The bad file is renamed with .unreadable appended and an empty record is returned, so
        // the command goes on; the reason only reaches stderr.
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
    // Writing a temporary file and renaming it over the record means a failed write leaves the
    // previous record whole.
    write_whole(temp, record.dump(2) + "\n");
    fs::rename(temp, file);
}

// Creates each missing folder of relative under root, noting the ones it made.
void make_folders(const fs::path& root, const fs::path& relative, std::vector<std::string>& made) {
    fs::path current = root;
    fs::path so_far;
    // Walks relative one component at a time; so_far is the same path without root, and that form
    // is what goes into made.
    for (const fs::path& part : relative) {
        current /= part;
        so_far /= part;
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(current, ec);
        // A folder of the project that is a link elsewhere must not take the pack's files there.
        if (fs::is_symlink(status)) require_beneath(to_text(root), to_text(current));
        // symlink_status reports a link as existing, and is_directory then follows it, so a link
        // to a folder is accepted as a folder while a file or a dangling link is in the way.
        if (fs::exists(status)) {
            if (!fs::is_directory(current, ec))
                throw std::runtime_error(to_text(so_far) + " is in the way and is not a folder");
            continue;
        }
        fs::create_directory(current);
        // Only folders created here are noted, so removal never touches a folder that was already
        // there.
        made.push_back(to_text(so_far));
    }
}

// Deepest first, and only while empty: what the user put inside stays.
void remove_empty_folders(const fs::path& root, std::vector<std::string> folders) {
    // A subfolder's path is always longer than its parent's, so sorting by length puts children
    // first and a parent emptied by removing its child goes in the same pass.
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& folder : folders) {
        // Recorded folders that would lead outside the project are skipped.
        if (!contained(folder)) continue;
        std::error_code ec;
        const fs::path path = root / to_path(folder);
        // Under symlink_status a link is not a directory, so a link standing where a recorded
        // folder was is left alone; errors are ignored.
        if (fs::is_directory(fs::symlink_status(path, ec)) && fs::is_empty(path, ec)) fs::remove(path, ec);
    }
}

}  // namespace

Json add_skill_pack(const std::string& root, const std::string& name) {
    std::lock_guard lock(skills_mutex());
    const Pack pack = require_pack(name);
    const fs::path project = require_project(root);
    auto skill = pack.files.find("SKILL.md");
    if (skill == pack.files.end()) throw CommandError("the skill pack " + name + " has no SKILL.md");
    // Called only so that a SKILL.md failing the checks throws before anything is written.
    read_skill_meta(skill->second);

    Json record = load_record();
    const std::string key = to_text(project);
    // operator[] inserts a null entry for a new project; it is saved only after the pack is
    // written, and is_object is checked because it may still be null.
    Json& packs = record["projects"][key];
    if (packs.is_object() && packs.contains(name))
        throw CommandError("the skill pack " + name + " is already added to this project");

    std::error_code ec;
    // Every target is checked before any is written, so a clash in the second folder leaves no
    // copies in the first.
    for (const std::string& folder : install_folders()) {
        const fs::path target = project / to_path(folder) / to_path(name);
        if (fs::exists(fs::symlink_status(target, ec)))
            throw CommandError(to_text(to_path(folder) / to_path(name)) +
                               " already exists in the project; Vexlor leaves it as it is");
    }

    std::vector<std::string> made;
    Json written = Json::object();
    try {
        for (const std::string& folder : install_folders()) {
            const fs::path base = to_path(folder) / to_path(name);
            // The pack's own folder is made first, then each file's parent below it; made gathers
            // every folder created across all install folders.
            make_folders(project, base, made);
            for (const auto& [path, bytes] : pack.files) {
                const fs::path relative = base / to_path(path);
                make_folders(project, relative.parent_path(), made);
                written[to_text(relative)] = fingerprint(bytes);  // before the write, so a failed one is undone too
                write_whole(project / relative, bytes);
            }
        }
    } catch (const std::exception& e) {
        // The rollback removes every recorded file, including the one whose write failed, then the
        // folders made here; the record is not saved, so a failed add leaves no trace in it.
        for (const auto& [path, print] : written.items()) fs::remove(project / to_path(path), ec);
        remove_empty_folders(project, made);
        throw CommandError("cannot add the skill pack " + name + " to " + root + ": " + e.what());
    }

    // For a 1234-byte SKILL.md placed under folder F, files maps "F/<name>/SKILL.md" to "1234:"
    // plus 16 hex digits, and folders holds "F/<name>" plus F itself if it was created.
    packs[name] = {{"files", written}, {"folders", made}};
    save_record(record);
    Json paths = Json::array();
    for (const auto& [path, print] : written.items()) paths.push_back(path);
    return {{"name", name}, {"written", std::move(paths)}};
}

Json remove_skill_pack(const std::string& root, const std::string& name) {
    std::lock_guard lock(skills_mutex());
    require_name(name);
    const fs::path project = require_project(root);
    Json record = load_record();
    const std::string key = to_text(project);
    Json& projects = record["projects"];
    if (!projects.contains(key) || !projects[key].contains(name))
        throw CommandError("the skill pack " + name + " was not added to this project by Vexlor; nothing was changed");
    // Copied rather than referenced because the entry is erased from the record before the answer
    // is built.
    const Json entry = projects[key][name];

    Json removed = Json::array();
    Json kept = Json::array();
    std::error_code ec;
    const Json files = entry.value("files", Json::object());
    for (const auto& [path, print] : files.items()) {
        if (!contained(path)) continue;
        const fs::path file = project / to_path(path);
        // Because symlink_status is used, a link standing where a file was counts as replaced, so
        // the link and its target stay.
        if (!fs::is_regular_file(fs::symlink_status(file, ec))) continue;  // gone, or replaced by the user
        std::string bytes;
        try {
            bytes = read_whole(file);
        } catch (const std::exception&) {
            kept.push_back(path);
            continue;
        }
        // A file goes only when its current fingerprint equals the recorded one; an edited file, a
        // failed removal or a print that is not text is reported as kept.
        if (print.is_string() && fingerprint(bytes) == print.get<std::string>() && fs::remove(file, ec))
            removed.push_back(path);
        else
            kept.push_back(path);
    }
    std::vector<std::string> folders;
    for (const Json& folder : entry.value("folders", Json::array()))
        if (folder.is_string()) folders.push_back(folder.get<std::string>());
    remove_empty_folders(project, folders);

    // The entry is dropped even when files were kept, so kept files are the user's from then on,
    // and a later add of this pack refuses because its folder still exists.
    projects[key].erase(name);
    // A project with no packs left loses its key, so empty entries do not pile up in the record.
    if (projects[key].empty()) projects.erase(key);
    save_record(record);
    return {{"name", name}, {"removed", std::move(removed)}, {"kept", std::move(kept)}};
}

Json project_skills(const std::string& root) {
    const fs::path project = require_project(root);
    Json added = Json::object();
    {
        std::lock_guard lock(skills_mutex());
        Json record = load_record();
        // The lock covers only the record read; the folder scan below runs without it.
        if (record["projects"].contains(to_text(project))) added = record["projects"][to_text(project)];
    }

    struct Found {
        std::string description;
        std::string problem;
        std::set<std::string> agents;
    };
    std::map<std::string, Found> found;
    std::error_code ec;
    for (const SkillReader& reader : skill_readers()) {
        const fs::path folder = project / to_path(reader.folder);
        if (!fs::is_directory(folder, ec)) continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
            if (!fs::is_regular_file(entry.path() / "SKILL.md", ec)) continue;
            // Skills are keyed by folder name, so the same name found under several reader folders
            // becomes one entry whose agents are the union.
            Found& skill = found[to_text(entry.path().filename())];
            for (std::string_view agent : reader.agents) skill.agents.emplace(agent);
            // The description comes from the first copy that parses: later copies are read only
            // while none has, and a success clears the problem an earlier copy left.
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
        // Only packs added by Vexlor have fingerprints; any other skill reports changed as false.
        const Json files = by_vexlor ? added[name].value("files", Json::object()) : Json::object();
        for (const auto& [path, print] : files.items()) {
            std::string bytes;
            try {
                // A recorded path that would lead outside the project is compared as empty text,
                // which matches only the print of an empty file.
                bytes = contained(path) ? read_whole(project / to_path(path)) : std::string();
            } catch (const std::exception&) {
                changed = true;
                break;
            }
            // One unreadable or differing file is enough: in a three-file pack with one file
            // edited, the loop stops at that file and reports changed.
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

std::vector<std::string> skill_copy_patterns() {
    std::vector<std::string> patterns;
    for (const SkillReader& reader : skill_readers()) patterns.push_back(std::string(reader.folder) + "/**");
    return patterns;
}

void register_skill_commands(CommandTable& table) {
    table.add_async("skills_list", [](const Args&) { return list_skill_packs(); });
    table.add_async("skills_read", [](const Args& args) {
        const std::string name = args.text("name");
        // Without a file argument, the pack's SKILL.md is read.
        return read_skill_pack(name, args.has("file") ? args.text("file") : "SKILL.md");
    });
    table.add_async("skills_import", [](const Args& args) { return import_skill_pack(args.text("folder")); });
    table.add_async("skills_forget", [](const Args& args) {
        forget_skill_pack(args.text("name"));
        // Forgetting has nothing to answer, so the command gives JSON null.
        return Json(nullptr);
    });
    table.add_async("skills_add_to_project",
                    [](const Args& args) { return add_skill_pack(args.text("root"), args.text("name")); });
    table.add_async("skills_remove_from_project",
                    [](const Args& args) { return remove_skill_pack(args.text("root"), args.text("name")); });
    table.add_async("skills_in_project", [](const Args& args) { return project_skills(args.text("root")); });
}

}  // namespace vexlor
