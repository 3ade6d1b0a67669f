// The explorer's listing and the two git polls on a large project, each beside the bare work it
// stands on: plain readdir+lstat for the listing, and the same `git status` run alone for the polls.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/locator.hpp"
#include "git/status_entries.hpp"
#include "git/worktrees.hpp"
#include "files/project_files.hpp"
#include "git/file_statuses.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace fs = std::filesystem;
using namespace vexlor;

namespace {

// The flat folder holds file_count files, and the repository holds file_count / 2 modified plus
// file_count / 2 untracked ones, so every count check below compares against this same number.
constexpr int file_count = 20000;

// Puts "-C folder" ahead of the given arguments, so git acts on that folder whatever the process's
// working directory is. A nonzero exit throws with the subcommand's name, so args must have at
// least one element.
void git(const std::string& folder, std::vector<std::string> args) {
    ProcessRequest request;
    request.program = *locate("git");
    request.args = {"-C", folder};
    request.args.insert(request.args.end(), args.begin(), args.end());
    if (run_process(request).exit_code != 0) throw std::runtime_error("git " + args[0] + " failed");
}

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A folder of 20,000 files, and a repository whose 20,000 files are all changed: half modified,
// half new and untracked, spread over 100 folders.
struct Project {
    fs::path root;
    std::string flat, repo, base;

    Project() {
        // mkdtemp fills in the XXXXXX in place, so it needs the writable buffer of a local string
        // rather than a temporary.
        std::string pattern = (fs::temp_directory_path() / "vexlor-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        ::setenv("GIT_CONFIG_GLOBAL", (root / "gitconfig").c_str(), 1);
        // Written after GIT_CONFIG_GLOBAL points at it, and with the system config turned off,
        // this gives git the user identity the commit below needs without reading the machine's
        // own config.
        write(root / "gitconfig", "[user]\n\tname = Bench\n\temail = bench@example.com\n");

        flat = (root / "flat").string();
        fs::create_directories(flat);
        for (int i = 0; i < file_count; ++i) write(fs::path(flat) / ("File " + std::to_string(i) + ".lua"), "x");

        repo = (root / "repo").string();
        // The file lambda spreads index i over dir(i % 100): for example, i = 250 becomes
        // dir50/tracked250.lua or dir50/new250.lua.
        for (int d = 0; d < 100; ++d) fs::create_directories(fs::path(repo) / ("dir" + std::to_string(d)));
        auto file = [&](int i, const char* kind) {
            return fs::path(repo) / ("dir" + std::to_string(i % 100)) / (kind + std::to_string(i) + ".lua");
        };
        git(root.string(), {"init", "-q", "-b", "main", repo});
        // The first 10,000 files are committed with one content and then rewritten with another,
        // so all of them show as modified. The 10,000 "new" files are never added, so they stay
        // untracked.
        for (int i = 0; i < file_count / 2; ++i) write(file(i, "tracked"), "return 1\n");
        git(repo, {"add", "-A"});
        git(repo, {"commit", "-q", "-m", "first"});
        for (int i = 0; i < file_count / 2; ++i) write(file(i, "tracked"), "return 2\n");
        for (int i = 0; i < file_count / 2; ++i) write(file(i, "new"), "return 3\n");
        // worktree_changes compares against this, which is the single commit made above.
        base = "HEAD";
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor at
    // program exit.
    ~Project() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// A function-local static: the project is built on the first call and shared by every benchmark
// after that.
Project& project() {
    static Project p;
    return p;
}

void BM_ListDirectoryBare(benchmark::State& state) {
    // The bare listing that list_dir's result is weighed against.
    for (auto _ : state) benchmark::DoNotOptimize(list_directory(project().flat));
}
BENCHMARK(BM_ListDirectoryBare)->Unit(benchmark::kMillisecond);

void BM_FsListDir(benchmark::State& state) {
    for (auto _ : state) {
        Json listing = list_dir(project().flat);
        // A listing with one entry per file must have exactly file_count entries. Anything else
        // marks the run as an error rather than timing the wrong work.
        if (listing.size() != file_count) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(listing);
    }
}
BENCHMARK(BM_FsListDir)->Unit(benchmark::kMillisecond);

void BM_GitStatusAlone(benchmark::State& state) {
    ProcessRequest request;
    request.program = *locate("git");
    request.args = {"-C", project().repo};
    // The request is built once, before the loop, so each iteration times only the git process
    // run.
    request.args.insert(request.args.end(), status_args().begin(), status_args().end());
    for (auto _ : state) benchmark::DoNotOptimize(run_process(request));
}
BENCHMARK(BM_GitStatusAlone)->Unit(benchmark::kMillisecond);

void BM_GitFileStatuses(benchmark::State& state) {
    for (auto _ : state) {
        Json statuses = file_statuses(project().repo);
        // 10,000 modified plus 10,000 untracked files should give file_count entries.
        if (statuses.size() != file_count) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(statuses);
    }
}
BENCHMARK(BM_GitFileStatuses)->Unit(benchmark::kMillisecond);

void BM_WorktreeChanges(benchmark::State& state) {
    for (auto _ : state) {
        Json changes = worktree_changes(project().repo, project().base);
        if (changes["files"].size() != file_count) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(changes);
    }
}
BENCHMARK(BM_WorktreeChanges)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
