/*
 * Runs git for the rest of the host. Each run finds git on PATH and puts "-C" and the folder
 * first. It adds options that keep repository-named programs from starting unless the user trusted
 * them, then runs the process under a time limit. Failures to start and timeouts come back as
 * GitRun values; only git_output turns a failure into a CommandError.
 */
#include "git/git_runner.hpp"

#include "platform/locator.hpp"
#include "bridge/command_table.hpp"
#include "base/text.hpp"
#include "platform/process.hpp"
#include "git/git_safety.hpp"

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

GitRun run(std::string_view folder, const std::vector<std::string>& args, const GitOptions& options) {
    if (folder.empty()) return {false, "no folder given", -1, {}};
    const auto git = locate("git");
    if (!git) return {false, "git is not installed", -1, {}};

    std::vector<std::string> git_args{"-C", std::string(folder)};
    if (!options.plain) {
        const RepoPrograms repo = repo_programs(folder);
        // A read always gets the safe options. A change gets them only when the repository names
        // programs and the user declined to trust it. A change in a repository naming no programs
        // runs without them, and plain skips all of this.
        bool safe = options.access == GitAccess::read;
        if (!safe && !repo.programs.empty()) {
            const auto trusted = trust_answer(repo);
            // With no answer yet, the run is refused. The error starts with trust_needed_error so
            // the caller can recognize it and ask.
            if (!trusted)
                return {false, std::string(trust_needed_error) + ": " + trust_question(repo.programs), -1, {}};
            safe = !*trusted;
        }
        if (safe)
            for (auto& option : safe_run_options(repo)) git_args.push_back(std::move(option));
    }
    git_args.insert(git_args.end(), args.begin(), args.end());
    ProcessRequest request = git_request(*git, std::move(git_args));
    const auto limit = options.time_limit.value_or(default_git_time_limit());
    request.time_limit = limit;
    ProcessResult result = run_process(request);
    if (!result.started) return {false, result.start_error, -1, {}};
    if (result.timed_out) {
        // A 90000 ms limit reports as "90 s"; the cast cuts fractions, so 1500 ms shows as "1 s".
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
        return {false,
                "git " + joined(args) + " did not finish within " + std::to_string(seconds) +
                    " s and was stopped (is it waiting for a password, a hook or a slow disk?)",
                -1,
                {}};
    }

    // A process that did not exit normally has no exit code and reports -1.
    const int code = result.exit_code.value_or(-1);
    if (code == 0) {
        // Raw output skips decoding and trimming, keeping NUL separators and trailing bytes
        // intact.
        if (options.raw) return {true, std::move(result.out), 0, {}};
        return {true, std::string(trim_space(utf8_lossy(result.out))), 0, {}};
    }
    std::string error(trim_space(utf8_lossy(result.err)));
    // The fallback names only the caller's arguments, not "-C" or the safe options, since joined
    // gets args alone.
    if (error.empty()) error = "git " + joined(args) + " failed";
    return {false, std::move(error), code, std::move(result.out)};
}

}  // namespace

GitRun run_git(std::string_view folder, const std::vector<std::string>& args) { return run(folder, args, {}); }

GitRun run_git_raw(std::string_view folder, const std::vector<std::string>& args) {
    GitOptions options;
    options.raw = true;
    return run(folder, args, options);
}

GitRun run_git(std::string_view folder, const std::vector<std::string>& args, const GitOptions& options) {
    return run(folder, args, options);
}

std::string git_output(std::string_view folder, const std::vector<std::string>& args) {
    GitRun r = run(folder, args, {});
    if (!r.ok) throw CommandError(r.text);
    return std::move(r.text);
}

bool git_starts() {
    const auto git = locate("git");
    // Only whether the process starts counts, not the exit code of "--version".
    return git && run_process(git_request(*git, {"--version"})).started;
}

}  // namespace vexlor
