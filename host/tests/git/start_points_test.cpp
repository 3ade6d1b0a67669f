/*
 * Tests the choice of where an agent's worktree starts, and the adoption of a worktree that
 * already exists. SetUp leaves the repository on develop, which is one commit past main;
 * feature/shop sits at main's commit. git_start_points lists the branches, the current branch and
 * the other worktrees. worktree_create either starts a new vexlor/ branch from a named branch or
 * uses an existing branch as it is. worktree_adopt takes over a linked worktree that git already
 * knows about.
 */
#include "git/start_points.hpp"

#include "support/temp_repo.hpp"

namespace vexlor::test {
namespace {

class StartPointTest : public HostCommandTest {
protected:
    void SetUp() override {
        HostCommandTest::SetUp();
        init_repo_with_identity(repo);
        write_file(repo + "/main.lua", "print('main')\n");
        commit_all(repo, "first");
        // feature/shop is created at the first commit, so it shares main's tip, which has no
        // dev.lua.
        git(repo, {"branch", "feature/shop"});
        git(repo, {"checkout", "-q", "-b", "develop"});
        write_file(repo + "/dev.lua", "print('dev')\n");
        commit_all(repo, "develop work");
        // The top folder exactly as git reports it; adopted["repo"] is compared against this
        // value, not against the repo string.
        root = git(repo, {"rev-parse", "--show-toplevel"});
    }

    // Merges the extra arguments into a create call; the name "claude-code#1" turns into the
    // branch vexlor/claude-code-1.
    Json create(const Json& extra) {
        Json args = {{"repo", repo}, {"name", "claude-code#1"}};
        args.update(extra);
        return ok("worktree_create", args);
    }

    // The folder name holds a space, so every command here gets a path that contains a space.
    const std::string repo = dir / "game repo";
    std::string root;
};

TEST_F(StartPointTest, ListsBranchesTheCurrentOneAndOtherWorktrees) {
    const Json made = create(Json::object());
    const Json points = ok("git_start_points", {{"repo", repo}});
    EXPECT_EQ(points["current"], "develop");
    // Branches come sorted, and the branch just made for the agent is among them.
    EXPECT_EQ(points["branches"], Json({"develop", "feature/shop", "main", "vexlor/claude-code-1"}));
    // The main checkout is not listed; only the agent's worktree is.
    EXPECT_EQ(points["worktrees"], Json::array({{{"path", made["path"]}, {"branch", "vexlor/claude-code-1"}}}));

    git(repo, {"checkout", "-q", "--detach"});
    // With a detached HEAD there is no current branch, so the value is null.
    EXPECT_EQ(ok("git_start_points", {{"repo", repo}})["current"], nullptr);
}

TEST_F(StartPointTest, ANewBranchStartsFromTheChosenBranchOrAnExistingOneIsUsed) {
    const std::string main_tip = git(repo, {"rev-parse", "main"});
    const Json from_main = create({{"from", "main"}});
    EXPECT_EQ(from_main["branch"], "vexlor/claude-code-1");
    EXPECT_EQ(from_main["base"], main_tip);
    EXPECT_EQ(git(from_main["path"], {"rev-parse", "HEAD"}), main_tip);
    // dev.lua exists only on develop, so its absence shows the worktree did not start from the
    // checked-out branch.
    EXPECT_FALSE(fs::exists(from_main["path"].get<std::string>() + "/dev.lua"));

    const std::string shop_tip = git(repo, {"rev-parse", "feature/shop"});
    const Json on_shop = create({{"branch", "feature/shop"}});
    EXPECT_EQ(on_shop["branch"], "feature/shop");
    EXPECT_EQ(on_shop["base"], shop_tip);
    EXPECT_EQ(git(on_shop["path"], {"symbolic-ref", "--short", "HEAD"}), "feature/shop");
    // No branch was made for it.
    EXPECT_EQ(git(repo, {"branch", "--list", "vexlor/claude-code-1-2"}), "");

    // Each refusal is paired with text its error must contain. from and branch must name existing
    // branches, so an option-like name or a revision expression is refused. Giving both is
    // refused. develop is already checked out, so git's own error, which names it, is passed
    // through.
    const std::pair<Json, const char*> refused[] = {
        {{{"from", "nowhere"}}, "there is no branch nowhere"},
        {{{"from", "--orphan"}}, "there is no branch --orphan"},
        {{{"branch", "HEAD~1"}}, "there is no branch HEAD~1"},
        {{{"from", "main"}, {"branch", "main"}}, "either a branch to start from or one to use"},
        // Already checked out in the main checkout: git's own refusal comes through.
        {{{"branch", "develop"}}, "develop"},
    };
    for (const auto& [extra, expected] : refused) {
        Json args = {{"repo", repo}, {"name", "x"}};
        args.update(extra);
        const std::string text = error("worktree_create", args);
        EXPECT_NE(text.find(expected), std::string::npos) << extra.dump() << ": " << text;
    }
}

TEST_F(StartPointTest, AnExistingWorktreeIsAdoptedAsItIs) {
    const std::string outside = dir / "outside wt";
    git(repo, {"worktree", "add", "-q", "-b", "hotfix", outside, "main"});
    write_file(outside + "/wip.lua", "unsaved work\n");
    // The trailing slash on the path is dropped from the answer, and the uncommitted wip.lua is
    // left untouched.
    const Json adopted = ok("worktree_adopt", {{"repo", repo}, {"path", outside + "/"}});
    EXPECT_EQ(adopted["repo"], root);
    EXPECT_EQ(adopted["path"], outside);
    EXPECT_EQ(adopted["branch"], "hotfix");
    // The base of an adopted worktree is its current HEAD.
    EXPECT_EQ(adopted["base"], git(outside, {"rev-parse", "HEAD"}));
    EXPECT_EQ(read_file(outside + "/wip.lua"), "unsaved work\n");

    // The main checkout is refused, and so is a folder that is not one of the repository's
    // worktrees.
    const std::pair<std::string, const char*> refused[] = {
        {root, "the main checkout is not a worktree to adopt"},
        {dir / "elsewhere", "is not a worktree of"},
    };
    for (const auto& [path, expected] : refused) {
        const std::string text = error("worktree_adopt", {{"repo", repo}, {"path", path}});
        EXPECT_NE(text.find(expected), std::string::npos) << path << ": " << text;
    }
}

}  // namespace
}  // namespace vexlor::test
