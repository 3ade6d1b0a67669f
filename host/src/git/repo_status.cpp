/*
 * Reports whether git is present and whether a folder is a repository. It can also make a folder a
 * repository with a first empty commit, and it registers these as commands along with a default
 * project folder. repo_status runs git queries one after another and stops at the first one that
 * sets the folder's case apart; init_repo ends by answering repo_status for the same folder.
 */
#include "git/repo_status.hpp"

#include "git/git_runner.hpp"
#include "git/git_work.hpp"
#include "bridge/command_table.hpp"
#include "platform/files.hpp"
#include "platform/known_folders.hpp"
#include "platform/paths.hpp"

namespace vexlor {

namespace {

constexpr const char* identity_message =
    "git needs your name and email first. Run: git config --global user.name \"Your Name\" and git config "
    "--global user.email you@example.com";

// root and branch are Json so that they can be null when unknown.
Json status_record(bool installed, bool is_repo, Json root, Json branch, bool has_commits) {
    Json record = Json::object();
    record["git_installed"] = installed;
    record["is_repo"] = is_repo;
    record["root"] = std::move(root);
    record["branch"] = std::move(branch);
    record["has_commits"] = has_commits;
    return record;
}

}  // namespace

Json repo_status(const std::string& path) {
    // A folder git cannot enter fails the first run too; only the bare start tells that apart
    // from git being absent.
    if (!run_git(path, {"--version"}).ok && !git_starts()) return status_record(false, false, nullptr, nullptr, false);

    // --show-toplevel fails outside a repository, which gives is_repo false.
    GitRun root = run_git(path, {"rev-parse", "--show-toplevel"});
    if (!root.ok) return status_record(true, false, nullptr, nullptr, false);
    // The branch becomes null when this command fails, as it does before the first commit.
    GitRun branch = run_git(path, {"rev-parse", "--abbrev-ref", "HEAD"});
    const bool has_commits = run_git(path, {"rev-parse", "--verify", "--quiet", "HEAD"}).ok;
    return status_record(true, true, root.text, branch.ok ? Json(branch.text) : Json(nullptr), has_commits);
}

Json init_repo(const std::string& path) {
    if (path.empty() || !is_folder(path)) throw CommandError("folder does not exist: " + path);
    // Creating the repository and its first commit both go through git_change, and any failure
    // text becomes the error.
    GitRun init = git_change(path, {"init", "-b", "main"});
    if (!init.ok) throw CommandError(init.text);
    GitRun commit = git_change(path, {"commit", "--allow-empty", "-m", "Start project in Vexlor"});
    if (!commit.ok) {
        // An identity error is found by its text and replaced with instructions for setting
        // user.name and user.email.
        if (commit.text.find("user.email") != std::string::npos || commit.text.find("identity") != std::string::npos)
            throw CommandError(identity_message);
        throw CommandError(commit.text);
    }
    return repo_status(path);
}

// The folder and its parents are created on every call, so the returned path exists.
std::string default_project_dir() {
    const std::string dir = join_path(join_path(documents_folder(), "Vexlor"), "pet-paradise");
    create_folders(dir);
    return dir;
}

// The two git commands are added with add_async and the folder command with add.
void register_repo_commands(CommandTable& table) {
    table.add("default_project_dir", [](const Args&) { return Json(default_project_dir()); });
    table.add_async("git_repo_status", [](const Args& args) { return repo_status(args.text("path")); });
    table.add_async("git_init_repo", [](const Args& args) { return init_repo(args.text("path")); });
}

}  // namespace vexlor
