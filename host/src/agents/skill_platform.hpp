#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vexlor {

// The top-level keys of a skill's YAML front matter whose values are plain text; nested mappings
// and lists (metadata, allowed-tools) are left out. Throws std::runtime_error naming the line and
// the parser's complaint for text that is not a YAML mapping, and for a key given twice.
std::map<std::string, std::string> parse_front_matter(std::string_view yaml);

// Where the user's own packs are kept, and the file that records what was added to which project.
std::string user_skills_folder();
std::string skills_record_file();

}  // namespace vexlor
