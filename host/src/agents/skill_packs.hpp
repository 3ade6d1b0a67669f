#pragma once

#include <span>
#include <string_view>

namespace vexlor {

// One file of a built-in skill pack, as the build embedded it from the repository's skills/ folder.
struct BuiltinSkillFile {
    std::string_view path;  // "luau-style/SKILL.md": the pack's folder, then the path inside it
    std::string_view bytes;
};

// The generated table (see cmake/embed_skills.cmake), sorted by path.
std::span<const BuiltinSkillFile> builtin_skill_files();

}  // namespace vexlor
