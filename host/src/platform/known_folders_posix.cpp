#include "platform/known_folders.hpp"

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/paths.hpp"

namespace vexlor {

std::string documents_folder() {
    // The XDG user-dirs setting first; a desktop without one still has ~/Documents by convention.
    if (const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); xdg && *xdg) return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return join_path(home, "Documents");
    throw std::runtime_error("cannot find the Documents folder: HOME is not set");
}

namespace {

// An XDG base folder: the variable when it holds an absolute path (the XDG rule: relative ones are
// ignored), else the default under HOME.
std::string xdg_folder(const char* variable, const char* home_default) {
    if (const char* value = std::getenv(variable); value && value[0] == '/') return join_path(value, "vexlor");
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        throw std::runtime_error(std::string("cannot find a folder for ") + variable + ": HOME is not set");
    return join_path(join_path(home, home_default), "vexlor");
}

}  // namespace

std::string settings_folder() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }

std::string state_folder() { return xdg_folder("XDG_STATE_HOME", ".local/state"); }

void create_folders(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) throw std::runtime_error(ec.message());
    // create_directories leaves an existing file in place without complaint.
    if (!std::filesystem::is_directory(path, ec))
        throw std::runtime_error(std::make_error_code(std::errc::not_a_directory).message());
}

}  // namespace vexlor
