#pragma once

#include <string>
#include <string_view>

#include "base/json.hpp"

namespace vexlor {

class CommandTable;

// The Agent Skills name rule: lower-case letters and digits in groups joined by single hyphens, at
// most 64 characters. Pack names reach paths, so nothing else is let through.
bool valid_skill_name(std::string_view name);

struct SkillMeta {
    std::string name;
    std::string description;
};

// The checked front matter of a SKILL.md; throws CommandError saying what is wrong with it.
SkillMeta read_skill_meta(std::string_view skill_md);

// [{name, description, source: "built-in" | "user", files: [path]}, plus problem: text for a pack
// whose SKILL.md cannot be read]: the built-in packs, then the user's, each by name.
Json list_skill_packs();

// {name, file, text}: one file of a pack, SKILL.md unless another of its files is named.
Json read_skill_pack(const std::string& name, const std::string& file);

// Copies a folder the user picked into the user's packs after checking its SKILL.md; answers the
// new pack's list entry.
Json import_skill_pack(const std::string& folder);

// Deletes one of the user's packs (never a built-in one) from the user's packs.
void forget_skill_pack(const std::string& name);

// Writes a pack where each agent CLI reads project skills and records what was written;
// {name, written: [path relative to the project]}.
Json add_skill_pack(const std::string& root, const std::string& name);

// Takes back what add_skill_pack wrote: files the user has changed since stay, and so do folders
// that are not empty; {name, removed: [path], kept: [path]}.
Json remove_skill_pack(const std::string& root, const std::string& name);

// The skills a project folder gives its agents: [{name, description, agents: [cli id], added,
// changed}], where added says Vexlor put it there and changed that its files differ since.
Json project_skills(const std::string& root);

// Copy patterns for every folder a project's skill packs are read from: a new worktree gets the
// project's packs, tracked or not, its own files winning.
std::vector<std::string> skill_copy_patterns();

void register_skill_commands(CommandTable& table);

}  // namespace vexlor
