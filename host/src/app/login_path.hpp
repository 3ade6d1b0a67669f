#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace vexlor {

// The search path for programs the host starts: the login shell's folders in its order, then
// inherited folders it lacks. Empty entries (the current folder, by the old rule) and repeats go.
std::string merge_search_paths(std::string_view login, std::string_view inherited);

// The command a login shell runs to show its PATH, and the PATH found in what it printed.
// Profiles may print text of their own before or after, so the value sits between markers.
std::string login_path_command();
std::optional<std::string> login_path_from_output(std::string_view output);

struct LoginPathResult {
    std::optional<std::string> path;
    std::string error;  // why there is no path
};

// Runs SHELL as a login shell (an interactive one, so the rc files that version managers use are
// read too) and reads the PATH it ends up with. Past `limit` the shell and its children are killed.
LoginPathResult read_login_path(const std::string& shell, std::chrono::milliseconds limit);

// Started from a desktop menu, the host has the desktop session's PATH, which lacks what login
// profiles add (npm prefixes, version managers), so installed agent tools would not be found.
// Without a terminal on standard input and standard error, the login shell's PATH is merged in
// once; any failure is logged and the inherited PATH kept.
//
// A login shell that reads a version manager's set-up takes a few hundred milliseconds, so it is
// read on a thread of its own while the window opens. Construct this once the process's
// environment is set up (the reader copies it when it starts the shell); adopt() waits for the
// answer, within the shell's time limit, and changes PATH: call it on the main thread before
// anything looks for or starts a program.
class LoginPathAdoption {
public:
    // SHELL's, or the user's from the password database, read within 3 s.
    LoginPathAdoption();
    // The given shell, read within limit, whatever standard input and error are.
    LoginPathAdoption(std::string shell, std::chrono::milliseconds limit);
    ~LoginPathAdoption();
    LoginPathAdoption(const LoginPathAdoption&) = delete;
    LoginPathAdoption& operator=(const LoginPathAdoption&) = delete;

    void adopt();

private:
    void start(std::chrono::milliseconds limit);

    std::string shell_;
    LoginPathResult found_;
    std::thread reader_;
    bool adopted_ = false;
};

}  // namespace vexlor
