/*
 * Reads the login shell's PATH on a thread of its own and merges it into this process's PATH once.
 * The constructor decides whether a read is needed and starts the reader; adopt joins it and
 * applies the result at most once; the destructor only joins, so a thread is never left running.
 * found_ is written only by the reader and read only after a join.
 */
#include "app/login_path.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "platform/process.hpp"

namespace vexlor {

namespace {

std::string login_shell() {
    // SHELL wins when set and non-empty; otherwise the password database is asked, and an empty
    // string comes back when both fail.
    if (const char* shell = std::getenv("SHELL"); shell && *shell) return shell;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_shell)
        return found->pw_shell;
    return {};
}

}  // namespace

LoginPathResult read_login_path(const std::string& shell, std::chrono::milliseconds limit) {
    ProcessRequest request;
    request.program = shell;
    // -l and -i make the shell read both its login and interactive start-up files before running
    // the print command.
    request.args = {"-l", "-i", "-c", login_path_command()};
    request.time_limit = limit;
    const ProcessResult run = run_process(request);
    LoginPathResult result;
    if (!run.started) {
        result.error = "could not start it: " + run.start_error;
    } else if (run.timed_out) {
        result.error = "it gave no answer within " + std::to_string(limit.count()) + " ms";
    } else if (auto path = login_path_from_output(run.out)) {
        result.path = std::move(path);
    } else if (run.exit_code && *run.exit_code != 0) {
        result.error = "it exited with " + std::to_string(*run.exit_code);
    } else {
        result.error = "it printed no PATH";
    }
    return result;
}

LoginPathAdoption::LoginPathAdoption() {
    // Either standard input or standard error being a terminal counts; adopted_ is set so adopt()
    // later does nothing.
    if (::isatty(STDIN_FILENO) || ::isatty(STDERR_FILENO)) {
        adopted_ = true;  // a terminal's PATH is already its login shell's
        return;
    }
    shell_ = login_shell();
    // Only an absolute shell path is run; a relative or empty one leaves the inherited PATH in
    // place.
    if (shell_.empty() || shell_.front() != '/') {
        log::warning("no login shell known (SHELL=" + shell_ + "); agent tools are looked for on the inherited PATH");
        adopted_ = true;
        return;
    }
    start(std::chrono::seconds(3));
}

LoginPathAdoption::LoginPathAdoption(std::string shell, std::chrono::milliseconds limit) : shell_(std::move(shell)) {
    start(limit);
}

void LoginPathAdoption::start(std::chrono::milliseconds limit) {
    // The thread captures this, so the object must not move or end before the join in adopt or the
    // destructor.
    reader_ = std::thread([this, limit] { found_ = read_login_path(shell_, limit); });
}

LoginPathAdoption::~LoginPathAdoption() {
    if (reader_.joinable()) reader_.join();
}

void LoginPathAdoption::adopt() {
    if (reader_.joinable()) reader_.join();
    // exchange both marks the adoption and reports whether it had already happened, so a second
    // call, or one after the constructor skipped the read, returns at once.
    if (std::exchange(adopted_, true)) return;
    if (!found_.path) {
        log::warning("could not read PATH from the login shell " + shell_ + ": " + found_.error +
                     "; agent tools are looked for on the inherited PATH");
        return;
    }
    const char* inherited = std::getenv("PATH");
    const std::string merged = merge_search_paths(*found_.path, inherited ? inherited : "");
    // GLib's and WebKit's threads run by now. glibc swaps a variable's value in place and never
    // frees the value it replaces, so one of them reading the environment meanwhile sees either PATH.
    ::setenv("PATH", merged.c_str(), 1);
    log::debug("PATH from the login shell " + shell_ + ": " + merged);
}

}  // namespace vexlor
