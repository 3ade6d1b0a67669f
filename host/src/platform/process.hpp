#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vexlor {

// A child process run to its end with its output collected: git, a tool's version probe.
// The program is started directly from its path with an argument array, never through a shell;
// its standard input is empty.
struct ProcessRequest {
    std::string program;            // full path of the file to run
    std::vector<std::string> args;  // the arguments after the program
    std::string cwd;                // empty: the host's current folder
    bool capture_stdout = true;     // false: the null device
    bool capture_stderr = true;     // false: the null device
    // Past this the process and everything it started in its group are killed.
    std::optional<std::chrono::milliseconds> time_limit;
};

struct ProcessResult {
    bool started = false;
    std::string start_error;  // the system's text, when not started
    std::string out;          // raw bytes
    std::string err;
    std::optional<int> exit_code;  // set when the process exited normally
    int signal = 0;                // the signal that ended it, if one did
    bool timed_out = false;
};

// Both pipes are read at once, so a process that fills one cannot stall on it.
ProcessResult run_process(const ProcessRequest& request);

}  // namespace vexlor
