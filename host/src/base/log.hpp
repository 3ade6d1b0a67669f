#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vexlor::log {

enum class Level { debug, info, warning, error };

struct Settings {
    std::string file;                        // empty: no file
    std::uintmax_t max_bytes = 1024 * 1024;  // past this the file is rotated
    int kept = 3;                            // rotated files kept beside it: FILE.1 (newest) .. FILE.N
    bool to_stderr = false;                  // the same lines on standard error
    Level threshold = Level::info;           // lines below this are dropped
};

// The process's one log. Until it is configured every line goes to standard error, so messages
// from before start-up (or from tests) are not lost. Thread-safe.
void configure(const Settings& settings);
void write(Level level, std::string_view text);

inline void debug(std::string_view text) { write(Level::debug, text); }
inline void info(std::string_view text) { write(Level::info, text); }
inline void warning(std::string_view text) { write(Level::warning, text); }
inline void error(std::string_view text) { write(Level::error, text); }

// The program's settings: the default file, standard error when it is a terminal, debug lines
// only when asked for.
Settings program_settings(bool verbose);

// $XDG_STATE_HOME/vexlor/vexlor.log (~/.local/state when unset); on Windows under
// %LOCALAPPDATA%\Vexlor. Empty when no home folder is known.
std::string default_file();

}  // namespace vexlor::log
