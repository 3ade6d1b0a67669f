#pragma once

// What the two halves of the skill packs share: the packs Vexlor knows (built in, or the user's
// own) and the file helpers for them. skill_library.cpp keeps the library; skills.cpp places packs
// into projects.

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace vexlor::skill_library {

namespace fs = std::filesystem;

struct Pack {
    std::string name;
    std::string source;                        // "built-in" or "user"
    std::map<std::string, std::string> files;  // generic relative path -> bytes
};

// Adding, removing and importing change the record and the user's packs as a whole.
std::mutex& skills_mutex();

fs::path to_path(std::string_view utf8);
std::string to_text(const fs::path& path);
std::string read_whole(const fs::path& path);
void write_whole(const fs::path& path, const std::string& bytes);
// A relative path that stays inside the folder it is joined to.
bool contained(const std::string& relative);

// Throws CommandError for a name that is not a skill name.
void require_name(const std::string& name);
// The pack of that name, built in or the user's; throws CommandError when there is none.
Pack require_pack(const std::string& name);

}  // namespace vexlor::skill_library
