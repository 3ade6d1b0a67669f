#include "git/review_fixture.hpp"
#include "support/tool_dir.hpp"

namespace vexlor::test {
namespace {

class MergeTest : public AgentRepoTest {
protected:
    Json merge_args(const std::string& method, const std::string& message = {}) {
        Json args = {{"repo", repo}, {"path", agent}, {"branch", branch}, {"base", "main"}, {"method", method}};
        if (!message.empty()) args["message"] = message;
        return args;
    }

    // The agent adds a file in two commits; main changes another file meanwhile; the user has an
    // unrelated file open in main that every merge must leave alone.
    void diverge() {
        write_file(agent + "/shop.lua", "local Shop = {}\n");
        commit_all(agent, "Add the shop");
        write_file(agent + "/shop.lua", "local Shop = {}\nreturn Shop\n");
        commit_all(agent, "Return the shop");
        write_file(repo + "/README.md", "# Game\nNow with docs.\n");
        commit_all(repo, "Docs");
        write_file(repo + "/main.lua", "-- the user's own edit\n");
        write_file(repo + "/todo.txt", "untracked and the user's");
    }

    // Both sides change line 2 of main.lua.
    void conflict() {
        write_file(agent + "/main.lua", "local a = 1\nlocal b = 20\nreturn a + b\n");
        write_file(agent + "/other.lua", "fine");
        commit_all(agent, "Agent edit");
        write_file(repo + "/main.lua", "local a = 1\nlocal b = 30\nreturn a + b\n");
        commit_all(repo, "Main edit");
        write_file(repo + "/README.md", "# Game\nunstaged\n");
        write_file(repo + "/todo.txt", "untracked");
    }

    std::vector<std::string> events_of(const std::string& command) {
        loop.run_pending();
        std::vector<std::string> steps;
        for (const auto& e : sink.events)
            if (e.name == "git-progress" && e.payload["command"] == command) steps.push_back(e.payload["step"]);
        return steps;
    }
};

TEST_F(MergeTest, EachMethodBringsTheBranchIntoMainAndKeepsTheUsersEdits) {
    struct Case {
        const char* method;
        const char* message;
        std::size_t parents;  // of main's new HEAD
        const char* subject;  // of main's new HEAD
        bool branch_is_main;  // main ends exactly at the branch's (rebased) tip
    };
    const Case cases[] = {
        {"merge", "", 2, "Merge branch 'vexlor/claude'", false},
        {"merge", "Bring the shop home", 2, "Bring the shop home", false},
        {"squash", "", 1, "Squash of vexlor/claude", false},
        {"squash", "The shop", 1, "The shop", false},
        {"rebase", "", 1, "Return the shop", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.message);
        fs::remove_all(repo);
        SetUp();
        diverge();
        const std::string main_before = git(repo, {"rev-parse", "main"});

        const Json answer = ok("git_merge", merge_args(c.method, c.message));
        const std::string head = git(repo, {"rev-parse", "HEAD"});
        EXPECT_EQ(answer["merged"], true);
        EXPECT_EQ(answer["commit"], head);
        EXPECT_EQ(answer["conflicts"], Json::array());
        EXPECT_EQ(git(repo, {"show", "-s", "--format=%P", "HEAD"}).size(), c.parents * 41 - 1);
        EXPECT_EQ(git(repo, {"show", "-s", "--format=%s", "HEAD"}), c.subject);
        EXPECT_EQ(git(repo, {"merge-base", "--is-ancestor", main_before, "HEAD"}), "");
        EXPECT_EQ(read_file(repo + "/shop.lua"), "local Shop = {}\nreturn Shop\n");
        EXPECT_EQ(read_file(repo + "/README.md"), "# Game\nNow with docs.\n");
        EXPECT_EQ(read_file(repo + "/main.lua"), "-- the user's own edit\n");
        EXPECT_EQ(git(repo, {"status", "--porcelain"}), " M main.lua\n?? todo.txt");
        EXPECT_EQ(git(repo, {"rev-parse", branch}) == head, c.branch_is_main);
        EXPECT_EQ(events_of("git_merge").front(), "checking main and vexlor/claude");
    }
}

TEST_F(MergeTest, ASquashOfOneCommitKeepsItsMessage) {
    write_file(agent + "/shop.lua", "x");
    git(agent, {"add", "."});
    git(agent, {"commit", "-q", "-m", "Add the shop\n\nWith a body."});
    ok("git_merge", merge_args("squash"));
    EXPECT_EQ(git(repo, {"show", "-s", "--format=%B", "HEAD"}), "Add the shop\n\nWith a body.");
}

TEST_F(MergeTest, AConflictLeavesMainAndTheBranchExactlyAsTheyWere) {
    // A git without the in-memory merge (before 2.38) meets the conflict in the checkout itself,
    // and the merge is taken back.
    TempDir old_git;
    old_git.script("git", "for a in \"$@\"; do [ \"$a\" = merge-tree ] && exit 129; done\nexec '" +
                              locate("git").value() + "' \"$@\"");
    const std::pair<const char*, bool> cases[] = {
        {"merge", false}, {"squash", false}, {"rebase", false}, {"merge", true}, {"squash", true}};
    for (const auto& [method, without_merge_tree] : cases) {
        SCOPED_TRACE(std::string(method) + (without_merge_tree ? " without merge-tree" : ""));
        std::optional<PathOverride> path;
        if (without_merge_tree) path.emplace(old_git.str() + ":" + std::getenv("PATH"));
        fs::remove_all(repo);
        SetUp();
        conflict();
        const Snapshot main_before = snapshot(repo), agent_before = snapshot(agent);

        const Json answer = ok("git_merge", merge_args(method));
        EXPECT_EQ(answer["merged"], false);
        EXPECT_EQ(answer["commit"], nullptr);
        EXPECT_EQ(answer["conflicts"], Json::array({"main.lua"}));
        EXPECT_NE(answer["text"].get<std::string>().find("vexlor/claude conflicts with main in main.lua"),
                  std::string::npos);
        EXPECT_TRUE(snapshot(repo) == main_before);
        EXPECT_TRUE(snapshot(agent) == agent_before);
        for (const char* state : {"MERGE_HEAD", "MERGE_MSG", "SQUASH_MSG"})
            EXPECT_FALSE(fs::exists(repo + "/.git/" + state)) << state;
        EXPECT_FALSE(fs::exists(repo + "/.git/worktrees/claude/rebase-merge"));
    }
}

TEST_F(MergeTest, RefusesWhatWouldMixWithUncommittedWork) {
    write_file(agent + "/main.lua", "agent\n");
    commit_all(agent, "Agent edit");

    struct Case {
        const char* what;
        std::function<void()> make;
        Json args;
        std::string text;
    };
    const Case cases[] = {
        {"agent has an untracked file", [&] { write_file(agent + "/wip.lua", "x"); }, merge_args("merge"),
         "the agent's worktree has uncommitted changes in 1 file: commit or discard them first"},
        {"main has the same file changed", [&] { write_file(repo + "/main.lua", "mine\n"); }, merge_args("rebase"),
         "main has uncommitted changes to files the merge would change: main.lua. Commit or stash them first"},
        {"main has an untracked file the branch adds",
         [&] {
             write_file(agent + "/new.lua", "theirs");
             commit_all(agent, "New");
             write_file(repo + "/new.lua", "mine");
         },
         merge_args("squash"),
         "main has uncommitted changes to files the merge would change: new.lua. Commit or stash them first"},
        {"main has a staged change elsewhere",
         [&] {
             write_file(repo + "/README.md", "staged");
             git(repo, {"add", "README.md"});
         },
         merge_args("merge"), "main has staged changes: commit or unstage them first"},
        {"main is not checked out",
         [&] {
             git(repo, {"checkout", "-q", "-b", "side"});
         },
         merge_args("merge"), "main is not checked out in " + repo + ": check it out there first"},
        {"unknown method", [] {}, merge_args("octopus"), "unknown merge method: octopus (merge, squash or rebase)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        const Snapshot main_before = snapshot(repo), agent_before = snapshot(agent);
        EXPECT_EQ(error("git_merge", c.args), c.text);
        EXPECT_TRUE(snapshot(repo) == main_before);
        EXPECT_TRUE(snapshot(agent) == agent_before);
        // Back to a clean start for the next case.
        git(repo, {"checkout", "-q", "-f", "main"});
        git(repo, {"clean", "-qfd"});
        git(agent, {"reset", "-q", "--hard"});
        git(agent, {"clean", "-qfd"});
    }

    ok("git_merge", merge_args("merge"));
    EXPECT_EQ(error("git_merge", merge_args("merge")),
              "nothing to merge: main already has every commit of vexlor/claude");
}

}  // namespace
}  // namespace vexlor::test
