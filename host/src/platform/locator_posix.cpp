/*
 * Finds a command's file by walking PATH, or by taking a name with a slash as a path. Only regular
 * files the user may execute are accepted.
 */
#include "platform/locator.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace vexlor {

namespace {

bool is_executable_file(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to an executable file passes, while a folder does not.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> locate_in(std::string_view name, std::string_view path_env) {
    if (name.empty()) return std::nullopt;
    // Any slash makes the name a path: bin/tool run from /home/u becomes /home/u/bin/tool, and
    // PATH is not read.
    if (name.find('/') != std::string_view::npos) {
        std::filesystem::path candidate(name);
        if (candidate.is_relative()) candidate = std::filesystem::current_path() / candidate;
        std::string full = candidate.lexically_normal().string();
        if (is_executable_file(full)) return full;
        return std::nullopt;
    }
    while (true) {
        // Takes one entry at a time: /usr/bin::/bin tries /usr/bin, then the current folder, then
        // /bin.
        const auto colon = path_env.find(':');
        std::string_view dir = path_env.substr(0, colon);
        // An empty entry means the current folder, as the shell reads PATH.
        std::string base = dir.empty() ? std::filesystem::current_path().string() : std::string(dir);
        std::string full = base + "/" + std::string(name);
        if (is_executable_file(full)) return full;
        if (colon == std::string_view::npos) break;
        path_env.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

LaunchForm launch_form(const std::string& path, std::vector<std::string> args) { return {path, std::move(args)}; }

std::optional<std::string> locate(std::string_view name) {
    const char* path = std::getenv("PATH");
    return locate_in(name, path ? path : "");
}

}  // namespace vexlor
