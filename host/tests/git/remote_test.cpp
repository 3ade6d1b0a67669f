#include "git/remote.hpp"

#include "git/review_fixture.hpp"
#include "support/tool_dir.hpp"

namespace vexlor::test {
namespace {

TEST(CompareUrl, EveryRemoteFormGivesTheWebPage) {
    const std::string gh = "https://github.com/owner/game/compare/main...vexlor/claude?expand=1";
    const std::string gl =
        "https://gitlab.com/group/sub/game/-/merge_requests/new?merge_request[source_branch]=vexlor/claude"
        "&merge_request[target_branch]=main";
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"https://github.com/owner/game.git", gh},
        {"https://github.com/owner/game", gh},
        {"https://github.com/owner/game/", gh},
        {"https://user:token@github.com/owner/game.git", gh},
        {"git@github.com:owner/game.git", gh},
        {"github.com:owner/game", gh},
        {"ssh://git@github.com/owner/game.git", gh},
        {"ssh://git@GitHub.com:22/owner/game.git", gh},
        {"git://github.com/owner/game.git", gh},
        {"https://gitlab.com/group/sub/game.git", gl},
        {"git@gitlab.com:group/sub/game.git", gl},
        {"ssh://git@gitlab.com:2222/group/sub/game", gl},
        {"http://gitlab.example.org/team/game.git",
         "http://gitlab.example.org/team/game/-/merge_requests/new?merge_request[source_branch]=vexlor/claude"
         "&merge_request[target_branch]=main"},
        {"https://github.example.com/team/game.git",
         "https://github.example.com/team/game/compare/main...vexlor/claude?expand=1"},
        // No page: another host, a GitHub path that is no owner/repo, local paths.
        {"https://bitbucket.org/owner/game.git", std::nullopt},
        {"https://github.com/owner/group/game.git", std::nullopt},
        {"https://github.com/game.git", std::nullopt},
        {"/srv/git/game.git", std::nullopt},
        {"./relative/game", std::nullopt},
        {"file:///srv/git/github/game.git", std::nullopt},
        {"C:/repos/github/game", std::nullopt},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(compare_url(url, "main", "vexlor/claude"), expected) << url;
    EXPECT_EQ(compare_url("git@github.com:o/r.git", "main", "vexlor/a b#1"),
              "https://github.com/o/r/compare/main...vexlor/a%20b%231?expand=1");
}

class RemoteTest : public AgentRepoTest {
protected:
    void SetUp() override {
        AgentRepoTest::SetUp();
        git(dir.str(), {"init", "-q", "--bare", "origin.git"});
        write_file(agent + "/shop.lua", "local Shop = {}\n");
        commit_all(agent, "Add the shop");
    }
    void add_origin(const std::string& url) {
        git(repo, {"remote", "add", "origin", url});
        git(repo, {"config", "remote.origin.pushurl", dir / "origin.git"});
    }
    // A PATH with git and, when asked, a stand-in gh; nothing else the machine has.
    std::string tool_path(const std::string& gh_body = {}) {
        fs::create_symlink(locate("git").value(), tools / "git");
        if (!gh_body.empty()) tools.script("gh", gh_body);
        return tools.str();
    }
    TempDir tools;
};

TEST_F(RemoteTest, PushSendsTheBranchAndSetsItsUpstream) {
    EXPECT_EQ(error("git_push", {{"path", agent}}),
              "the repository has no remote: add one first (git remote add origin URL)");
    add_origin(dir / "origin.git");
    EXPECT_EQ(error("git_push", {{"path", agent}, {"remote", "upstream"}}), "no remote named upstream");

    const Json pushed = ok("git_push", {{"path", agent}});
    EXPECT_EQ(pushed.dump(),
              Json({{"remote", "origin"}, {"branch", branch}, {"text", "pushed vexlor/claude to origin"}}).dump());
    EXPECT_EQ(git(dir / "origin.git", {"rev-parse", branch}), git(agent, {"rev-parse", "HEAD"}));
    EXPECT_EQ(git(agent, {"rev-parse", "--abbrev-ref", "@{upstream}"}), "origin/vexlor/claude");
    loop.run_pending();
    ASSERT_FALSE(sink.events.empty());
    EXPECT_EQ(sink.events.back().payload.dump(),
              Json({{"command", "git_push"}, {"path", agent}, {"step", "pushing vexlor/claude to origin"}}).dump());

    // A rejected push says what failed, with git's reason.
    const std::string theirs = git(agent, {"commit-tree", "-p", "HEAD", "-m", "theirs", "HEAD^{tree}"});
    git(agent, {"push", "-q", dir / "origin.git", theirs + ":refs/heads/" + branch});
    write_file(agent + "/mine.lua", "mine");
    commit_all(agent, "Mine");
    const std::string rejected = error("git_push", {{"path", agent}});
    EXPECT_EQ(rejected.find("could not push vexlor/claude to origin: "), 0u) << rejected;
    EXPECT_NE(rejected.find("rejected"), std::string::npos) << rejected;
}

TEST_F(RemoteTest, WithoutGhThePullRequestIsTheComparePage) {
    add_origin("git@github.com:owner/game.git");
    PathOverride path(tool_path());
    const Json pr = ok("git_pull_request", {{"path", agent}, {"base", "main"}});
    EXPECT_EQ(pr["url"], "https://github.com/owner/game/compare/main...vexlor/claude?expand=1");
    EXPECT_EQ(pr["created"], false);
    EXPECT_EQ(git(dir / "origin.git", {"rev-parse", branch}), git(agent, {"rev-parse", "HEAD"}));

    git(repo, {"remote", "set-url", "origin", "https://example.org/owner/game.git"});
    EXPECT_EQ(error("git_pull_request", {{"path", agent}, {"base", "main"}}),
              "no pull request page is known for the remote origin");
}

TEST_F(RemoteTest, GhSignedInOpensThePullRequestAndSignedOutFallsBack) {
    add_origin("https://github.com/owner/game.git");
    const std::string log = dir / "gh.log";
    PathOverride path(tool_path("echo \"$@\" >> '" + log +
                                "'\n"
                                "read code < '" +
                                dir / "auth" +
                                "'\n[ \"$1\" = auth ] && exit \"$code\"\n"
                                "echo 'Creating pull request'\necho https://github.com/owner/game/pull/7\n"));
    write_file(dir / "auth", "0");
    const Json pr = ok("git_pull_request", {{"path", agent}, {"base", "main"}, {"title", "Shop"}, {"body", "Adds it"}});
    EXPECT_EQ(pr["url"], "https://github.com/owner/game/pull/7");
    EXPECT_EQ(pr["created"], true);
    EXPECT_EQ(read_file(log),
              "auth status --hostname github.com\npr create --base main --head vexlor/claude --title Shop "
              "--body Adds it\n");

    write_file(dir / "auth", "1");
    const Json fallback = ok("git_pull_request", {{"path", agent}, {"base", "main"}});
    EXPECT_EQ(fallback["url"], "https://github.com/owner/game/compare/main...vexlor/claude?expand=1");
    EXPECT_EQ(fallback["created"], false);
}

}  // namespace
}  // namespace vexlor::test
