#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vexlor {

// A terminal's size in cells; the platform never sees less than this.
inline constexpr std::uint16_t min_pty_cols = 10;
inline constexpr std::uint16_t min_pty_rows = 2;

// The controlling side of a terminal: keystrokes in, size changes. Destroying it closes the
// terminal.
class PtyConsole {
public:
    virtual ~PtyConsole() = default;
    // Empty on success, else the system's text. Blocks while the terminal takes no input.
    virtual std::string write(std::string_view bytes) = 0;
    virtual std::string resize(std::uint16_t cols, std::uint16_t rows) = 0;
    // The terminal's own answer to a query of the program's, from the thread that reads its
    // output: never in the middle of a write, and never waiting long on a program that takes no
    // input, since that thread must keep reading. Returns false when the answer was dropped.
    virtual bool answer(std::string_view bytes) { return write(bytes).empty(); }
};

// The terminal's output, read by one thread; wake() may be called from any thread.
class PtyReader {
public:
    enum class Status { data, woken, ended };
    struct Result {
        Status status;
        std::size_t size = 0;  // bytes read, for data
    };
    virtual ~PtyReader() = default;
    // Waits for output (only when want_output) or for wake(), whichever comes first.
    virtual Result read(char* buffer, std::size_t capacity, bool want_output) = 0;
    virtual void wake() = 0;
};

// The program running in the terminal and every process it started in its group.
class PtyProcess {
public:
    virtual ~PtyProcess() = default;
    // Forced termination of the whole group; the session then reports code 1. Empty on success,
    // else the system's text.
    virtual std::string kill() = 0;
    // Blocks until the program has ended, without releasing its process id; the exit code as the
    // session reports it, or nothing when the wait failed.
    virtual std::optional<std::uint32_t> wait() = 0;
    // Frees the ended program's process id. Once called, kill() must not be.
    virtual void reap() = 0;
    // The process group the program leads, where the platform has them; else 0.
    virtual long group() const { return 0; }
};

struct PtyLaunch {
    std::string program;            // full path
    std::vector<std::string> args;  // after the program
    std::string cwd;
    std::uint16_t cols = 0, rows = 0;
    // Set on top of the host's environment, replacing variables of the same name.
    std::vector<std::pair<std::string, std::string>> env;
    // A cgroup folder the program joins before it starts (make_session_cgroup), or none.
    std::string cgroup;
};

struct PtyParts {
    std::unique_ptr<PtyConsole> console;
    std::unique_ptr<PtyReader> reader;
    std::shared_ptr<PtyProcess> process;
};

struct PtyStartFailure {
    enum class Stage { open, start, attach } stage;
    std::string text;  // the system's
};

// Opens a terminal of the launch's size (raised to the minimum) and starts the program in it with
// the host's environment plus TERM=xterm-256color, COLORTERM=truecolor and the launch's own entries.
std::variant<PtyParts, PtyStartFailure> start_pty(const PtyLaunch& launch);

}  // namespace vexlor
