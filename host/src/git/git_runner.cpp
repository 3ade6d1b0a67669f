#include "git/git_runner.hpp"

#include "platform/locator.hpp"
#include "bridge/command_table.hpp"
#include "base/text.hpp"
#include "platform/process.hpp"

namespace vexlor {

namespace {

std::string joined(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) {
        if (!out.empty()) out += ' ';
        out += a;
    }
    return out;
}

// In the locator's launch form, as agent tools are: a git.cmd found first on Windows then runs
// through cmd.exe with its quoting, never handed to CreateProcess with a program's quoting.
ProcessRequest git_request(const std::string& git, std::vector<std::string> args) {
    LaunchForm form = launch_form(git, std::move(args));
    ProcessRequest request;
    request.program = std::move(form.program);
    request.args = std::move(form.args);
    return request;
}

GitRun run(std::string_view folder, const std::vector<std::string>& args, bool raw) {
    if (folder.empty()) return {false, "no folder given"};
    const auto git = locate("git");
    if (!git) return {false, "git is not installed"};

    std::vector<std::string> git_args{"-C", std::string(folder)};
    git_args.insert(git_args.end(), args.begin(), args.end());
    ProcessResult result = run_process(git_request(*git, std::move(git_args)));
    if (!result.started) return {false, result.start_error};

    if (result.exit_code == 0) {
        if (raw) return {true, std::move(result.out)};
        return {true, std::string(trim_space(utf8_lossy(result.out)))};
    }
    std::string error(trim_space(utf8_lossy(result.err)));
    if (error.empty()) error = "git " + joined(args) + " failed";
    return {false, std::move(error)};
}

}  // namespace

GitRun run_git(std::string_view folder, const std::vector<std::string>& args) { return run(folder, args, false); }

GitRun run_git_raw(std::string_view folder, const std::vector<std::string>& args) { return run(folder, args, true); }

std::string git_output(std::string_view folder, const std::vector<std::string>& args) {
    GitRun r = run(folder, args, false);
    if (!r.ok) throw CommandError(r.text);
    return std::move(r.text);
}

bool git_starts() {
    const auto git = locate("git");
    return git && run_process(git_request(*git, {"--version"})).started;
}

}  // namespace vexlor
