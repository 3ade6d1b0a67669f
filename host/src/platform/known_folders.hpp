#pragma once

#include <string>

namespace vexlor {

// The current user's Documents folder. Throws std::runtime_error when there is none to find.
std::string documents_folder();

// Creates the folder and every missing parent; an existing folder is fine. Throws
// std::runtime_error with the system's text.
void create_folders(const std::string& path);

}  // namespace vexlor
