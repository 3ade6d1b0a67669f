#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexlor {

// One entry of git's short status: what changed and where, relative to the working tree's root.
struct StatusEntry {
    std::string status;     // the two status letters without white space: "M", "??", "RM"
    std::string path;       // the path now
    std::string from_path;  // the path before a move or copy; empty otherwise
};

// The arguments of the status run. The NUL-separated form prints every path as its raw bytes, so
// a name with non-ASCII letters or quotes arrives as the name itself, never in git's quoted form.
// Without optional locks a status poll never takes the index lock that an agent's own git
// commands need at the same moment.
const std::vector<std::string>& status_args();

// Parses the output of a status run made with status_args().
std::vector<StatusEntry> parse_status(std::string_view raw);

}  // namespace vexlor
