#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "agents/skill_platform.hpp"

namespace vexlor {

namespace {

std::string local_app_data(const char* leaf) {
    const wchar_t* base = _wgetenv(L"LOCALAPPDATA");
    if (!base || !*base) throw std::runtime_error("LOCALAPPDATA is not set");
    const std::u8string text = (std::filesystem::path(base) / L"Vexlor" / leaf).u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

// The Windows build has no YAML library yet; packs are listed with this text as their problem.
std::map<std::string, std::string> parse_front_matter(std::string_view) {
    throw std::runtime_error("reading a skill's front matter is not built for Windows yet");
}

std::string user_skills_folder() { return local_app_data("skills"); }

std::string skills_record_file() { return local_app_data("skills-added.json"); }

}  // namespace vexlor
