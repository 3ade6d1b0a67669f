/*
 * Keeps one process-wide log state behind a mutex. configure() replaces the settings and closes
 * any open file; write() filters by threshold, echoes to standard error when asked, then appends a
 * timestamped line to the file. The file is opened on the first write that needs it and rotated
 * into numbered copies when the next line would pass the size bound. Before configure() runs,
 * lines go straight to standard error with no level or time, and none are dropped.
 */
#include "base/log.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>

#if defined(_WIN32)
#include <io.h>

#include "platform/win32.hpp"
#else
#include <unistd.h>
#endif

namespace vexlor::log {

namespace {

namespace fs = std::filesystem;

// Paths are UTF-8 text throughout the host.
fs::path to_path(const std::string& utf8) {
#if defined(_WIN32)
    return fs::path(win32::widen(utf8));
#else
    return fs::path(utf8);
#endif
}

// size counts the bytes in the current file so rotation needs no file query per line; file_failed
// stops retrying and re-warning after one failed open.
struct State {
    std::mutex mutex;
    bool configured = false;
    Settings settings;
    std::ofstream file;
    std::uintmax_t size = 0;
    bool file_failed = false;
};

State& state() {
    // Built on first use, so a write() before configure() still finds a valid state.
    static State s;
    return s;
}

const char* level_name(Level level) {
    switch (level) {
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::warning: return "warning";
    case Level::error: return "error";
    }
    return "?";
}

std::string timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Milliseconds past the whole second: an epoch time of 1234567 ms gives 567, printed as .567.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    // The date and time take 19 characters, leaving room for the four-character millisecond part
    // and the terminator.
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(millis));
    return text;
}

// The file is opened lazily so that a run that logs nothing creates nothing.
bool open_file(State& s) {
    if (s.file.is_open()) return true;
    if (s.file_failed || s.settings.file.empty()) return false;
    const fs::path path = to_path(s.settings.file);
    std::error_code ec;
    // A folder that cannot be made is not reported here; the open below fails instead.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    s.file.open(path, std::ios::binary | std::ios::app);
    if (!s.file) {
        s.file_failed = true;
        std::fprintf(stderr, "vexlor: cannot write the log file %s; logging to standard error only\n",
                     s.settings.file.c_str());
        return false;
    }
#if !defined(_WIN32)
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, ec);
#endif
    // Appending to an existing file, so the count starts at what it already holds, or 0 when its
    // size cannot be read.
    s.size = fs::file_size(path, ec);
    if (ec) s.size = 0;
    return true;
}

// FILE -> FILE.1 -> ... -> FILE.kept; the oldest falls off.
void rotate(State& s) {
    s.file.close();
    const std::string& base = s.settings.file;
    std::error_code ec;
    // A negative count acts as 0: the full file is deleted instead of kept as a copy.
    const int kept = std::max(s.settings.kept, 0);
    if (kept == 0) {
        fs::remove(to_path(base), ec);
    } else {
        // Example with kept 3: FILE.3 is removed, FILE.2 becomes FILE.3, FILE.1 becomes FILE.2,
        // FILE becomes FILE.1; rename errors are ignored, so a missing copy leaves a gap.
        fs::remove(to_path(base + "." + std::to_string(kept)), ec);
        for (int i = kept - 1; i >= 1; --i)
            fs::rename(to_path(base + "." + std::to_string(i)), to_path(base + "." + std::to_string(i + 1)), ec);
        fs::rename(to_path(base), to_path(base + ".1"), ec);
    }
    s.size = 0;
}

}  // namespace

void configure(const Settings& settings) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Closed so the next write reopens under the new settings, whose file may differ.
    if (s.file.is_open()) s.file.close();
    s.settings = settings;
    s.configured = true;
    // A new configuration gets one new try at opening the file.
    s.file_failed = false;
    s.size = 0;
}

void write(Level level, std::string_view text) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.configured) {
        std::fprintf(stderr, "vexlor: %.*s\n", static_cast<int>(text.size()), text.data());
        return;
    }
    if (level < s.settings.threshold) return;
    // Info lines go out untagged; other levels are tagged, as in "vexlor: warning: text".
    if (s.settings.to_stderr) {
        std::fprintf(stderr, "vexlor: %s%s%.*s\n", level == Level::info ? "" : level_name(level),
                     level == Level::info ? "" : ": ", static_cast<int>(text.size()), text.data());
    }
    if (!open_file(s)) return;
    std::string line = timestamp() + " " + level_name(level) + " " + std::string(text) + "\n";
    // A single line larger than the bound still goes in, alone in a fresh file.
    if (s.size > 0 && s.size + line.size() > s.settings.max_bytes) {
        // Example: with the 1 MiB bound (1048576), a size of 1048000 and a 600-byte line sum to
        // 1048600, so the file rotates first.
        rotate(s);
        // If the fresh file cannot be opened, file_failed is set and this and later lines reach
        // only standard error.
        if (!open_file(s)) return;
    }
    s.file << line;
    // Flushed per line so the file holds every line even when fatal() aborts right after.
    s.file.flush();
    s.size += line.size();
}

Settings program_settings(bool verbose) {
    Settings settings;
    settings.file = default_file();
#if defined(_WIN32)
    settings.to_stderr = _isatty(_fileno(stderr)) != 0;
#else
    settings.to_stderr = ::isatty(STDERR_FILENO) != 0;
#endif
    settings.threshold = verbose ? Level::debug : Level::info;
    return settings;
}

std::string default_file() {
#if defined(_WIN32)
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    // With LOCALAPPDATA unset or empty the file name is empty, so nothing is written to a file.
    if (!local || !*local) return {};
    return win32::narrow(local) + "\\Vexlor\\vexlor.log";
#else
    const char* state_home = std::getenv("XDG_STATE_HOME");
    fs::path dir;
    // Relative values are invalid by the XDG rules and are ignored.
    if (state_home && *state_home == '/') {
        dir = state_home;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return {};
        dir = fs::path(home) / ".local" / "state";
    }
    return (dir / "vexlor" / "vexlor.log").string();
#endif
}

}  // namespace vexlor::log
