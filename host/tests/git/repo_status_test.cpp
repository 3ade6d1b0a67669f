#include <glib.h>

#include "support/temp_repo.hpp"
#include "support/tool_dir.hpp"

namespace vexlor::test {
namespace {

class RepoStatusTest : public HostCommandTest {};

Json status_json(bool installed, bool is_repo, Json root, Json branch, bool commits) {
    Json s = Json::object();
    s["git_installed"] = installed;
    s["is_repo"] = is_repo;
    s["root"] = std::move(root);
    s["branch"] = std::move(branch);
    s["has_commits"] = commits;
    return s;
}

TEST_F(RepoStatusTest, ShapesOfTheAnswer) {
    const std::string repo = init_repo_with_identity(dir / "my repo");
    fs::create_directories(dir / "my repo/src/deep");
    const std::string plain = dir / "plain";
    fs::create_directories(plain);
    write_file(dir / "a-file", "x");

    // Before the first commit there is no branch to name.
    EXPECT_EQ(ok("git_repo_status", {{"path", repo}}), status_json(true, true, repo, nullptr, false));
    commit_all(repo, "first");

    struct Case {
        std::string path;
        Json expected;
    };
    const Case cases[] = {
        {repo, status_json(true, true, repo, "main", true)},
        {dir / "my repo/src/deep", status_json(true, true, repo, "main", true)},
        {plain, status_json(true, false, nullptr, nullptr, false)},
        {dir / "missing", status_json(true, false, nullptr, nullptr, false)},
        {dir / "a-file", status_json(true, false, nullptr, nullptr, false)},
        // An empty path is no folder at all, not the host's own current folder.
        {"", status_json(true, false, nullptr, nullptr, false)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ok("git_repo_status", {{"path", c.path}}).dump(), c.expected.dump()) << c.path;

    git(repo, {"checkout", "-q", "--detach"});
    EXPECT_EQ(ok("git_repo_status", {{"path", repo}})["branch"], "HEAD");
}

TEST_F(RepoStatusTest, WithoutGitOnPath) {
    fs::create_directories(dir / "plain");
    Json status;
    std::string init_error;
    {
        PathOverride no_git(dir.str());
        status = ok("git_repo_status", {{"path", dir / "plain"}});
        init_error = error("git_init_repo", {{"path", dir / "plain"}});
    }

    EXPECT_EQ(status.dump(), status_json(false, false, nullptr, nullptr, false).dump());
    EXPECT_EQ(init_error, "git is not installed");
}

TEST_F(RepoStatusTest, InitMakesARepositoryOnMainWithOneEmptyCommit) {
    write_file(home / ".gitconfig", "[user]\n\tname = Test Agent\n\temail = agent@example.com\n");
    // Names git could mistake for options or that need quoting anywhere.
    for (const std::string& name :
         std::vector<std::string>{"plain", "with space", "-leading-dash", "quote\"d", "Café ünïcode"}) {
        const std::string folder = dir / name;
        fs::create_directories(folder);
        const Json status = ok("git_init_repo", {{"path", folder}});
        EXPECT_EQ(status.dump(), status_json(true, true, folder, "main", true).dump()) << name;
        EXPECT_EQ(git(folder, {"log", "--format=%s"}), "Start project in Vexlor") << name;
        EXPECT_EQ(git(folder, {"ls-files"}), "") << name;
    }
}

TEST_F(RepoStatusTest, InitRefusesWhatIsNotAFolder) {
    write_file(dir / "file.txt", "x");
    for (const std::string& path : std::vector<std::string>{dir / "missing", dir / "file.txt", std::string()})
        EXPECT_EQ(error("git_init_repo", {{"path", path}}), "folder does not exist: " + path);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST_F(RepoStatusTest, InitWithoutIdentityLeavesARepositoryWithoutCommits) {
    // Forbids git from making up an address from the host name.
    write_file(home / ".gitconfig", "[user]\n\tuseConfigOnly = true\n");
    const std::string folder = dir / "project";
    fs::create_directories(folder);
    EXPECT_EQ(error("git_init_repo", {{"path", folder}}),
              "git needs your name and email first. Run: git config --global user.name \"Your Name\" and git "
              "config --global user.email you@example.com");
    EXPECT_EQ(ok("git_repo_status", {{"path", folder}}).dump(), status_json(true, true, folder, nullptr, false).dump());
}

TEST_F(RepoStatusTest, DefaultProjectDirIsCreatedInTheDocumentsFolder) {
    // GLib reads the XDG folders once per process; this is the only test that asks for them.
    write_file(home / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/My Documents\"\n");
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    g_reload_user_special_dirs_cache();

    const Json first = ok("default_project_dir", nullptr);
    EXPECT_EQ(first, home / "My Documents/Vexlor/pet-paradise");
    EXPECT_TRUE(fs::is_directory(first.get<std::string>()));
    EXPECT_EQ(ok("default_project_dir", Json::object()), first);
}

}  // namespace
}  // namespace vexlor::test
