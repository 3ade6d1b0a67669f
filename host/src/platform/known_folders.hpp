#pragma once

#include <string>

namespace vexlor {

// The current user's Documents folder. Throws std::runtime_error when there is none to find.
std::string documents_folder();

// Where the program keeps its settings: $XDG_CONFIG_HOME/vexlor (default ~/.config/vexlor); on
// Windows the roaming application data folder. Throws std::runtime_error when there is none.
std::string settings_folder();

// Where the program keeps what it remembers between runs: $XDG_STATE_HOME/vexlor (default
// ~/.local/state/vexlor); on Windows the local application data folder.
std::string state_folder();

// Creates the folder and every missing parent; an existing folder is fine. Throws
// std::runtime_error with the system's text.
void create_folders(const std::string& path);

}  // namespace vexlor
