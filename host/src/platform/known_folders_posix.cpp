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

void create_folders(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) throw std::runtime_error(ec.message());
    // create_directories leaves an existing file in place without complaint.
    if (!std::filesystem::is_directory(path, ec))
        throw std::runtime_error(std::make_error_code(std::errc::not_a_directory).message());
}

}  // namespace vexlor
