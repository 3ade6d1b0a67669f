/*
 * Builds the PATH the host uses from a login shell's PATH and the inherited one, and provides the
 * shell command and parser that fetch the login PATH from between fixed markers.
 */
#include "app/login_path.hpp"

#include <set>

namespace vexlor {

namespace {

constexpr std::string_view start_marker = "<vexlor-path>";
constexpr std::string_view end_marker = "</vexlor-path>";

#if defined(_WIN32)
constexpr char list_separator = ';';
#else
constexpr char list_separator = ':';
#endif

}  // namespace

std::string merge_search_paths(std::string_view login, std::string_view inherited) {
    std::string merged;
    std::set<std::string_view> seen;
    // Login entries come first, then inherited ones; for login "/a:/b" and inherited "/b::/c" the
    // result is "/a:/b:/c". seen holds views into the two arguments, so they must outlive the
    // loop.
    for (std::string_view list : {login, inherited}) {
        while (true) {
            const std::size_t end = list.find(list_separator);
            const std::string_view entry = list.substr(0, end);
            if (!entry.empty() && seen.insert(entry).second) {
                if (!merged.empty()) merged += list_separator;
                merged += entry;
            }
            if (end == std::string_view::npos) break;
            list.remove_prefix(end + 1);
        }
    }
    return merged;
}

std::string login_path_command() {
    // printf and "$PATH" mean the same in sh, bash, zsh and fish.
    return "printf '%s' '" + std::string(start_marker) + "' \"$PATH\" '" + std::string(end_marker) + "'";
}

std::optional<std::string> login_path_from_output(std::string_view output) {
    // rfind takes the last start marker, so an earlier copy in a profile's own output is passed
    // over.
    const std::size_t start = output.rfind(start_marker);
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t from = start + start_marker.size();
    const std::size_t end = output.find(end_marker, from);
    if (end == std::string_view::npos) return std::nullopt;
    std::string path(output.substr(from, end - from));
    // The three-character view includes the NUL byte, so a value with a newline, carriage return
    // or NUL is refused, as is an empty one.
    if (path.empty() || path.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos) return std::nullopt;
    return path;
}

}  // namespace vexlor
