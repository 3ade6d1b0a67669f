/*
 * Checks the cleanup commands for agent worktrees and their branches: git_cleanup_list,
 * git_worktree_prune and git_branch_delete. CleanupTest builds on AgentRepoTest, from which repo,
 * agent and dir come. agent_with_commit creates a worktree through worktree_create and commits one
 * file of its own there; remove_branch assembles the arguments of git_branch_delete. Each test
 * shapes the repository with plain git, then compares the commands' answers with the branches and
 * folders left behind.
 */
#include "git/review_fixture.hpp"

namespace vexlor::test {
namespace {

class CleanupTest : public AgentRepoTest {
protected:
    // An agent worktree with one commit on its own file.
    std::string agent_with_commit(const std::string& name) {
        // The new worktree's branch is "vexlor/" followed by the name, as the assertions below
        // expect.
        const std::string path = ok("worktree_create", {{"repo", repo}, {"name", name}})["path"];
        write_file(path + "/" + name + ".lua", name);
        commit_all(path, "Work of " + name);
        return path;
    }
    // Builds the arguments only; nothing is removed here. An empty worktree leaves the key out, as
    // for the base branch case.
    Json remove_branch(const std::string& name, const std::string& worktree, bool confirm) {
        Json args = {{"repo", repo}, {"branch", name}, {"base", "main"}, {"confirm", confirm}};
        if (!worktree.empty()) args["worktree"] = worktree;
        return args;
    }
    // git branch --list prints nothing when no such branch exists.
    bool has_branch(const std::string& name) { return !git(repo, {"branch", "--list", name}).empty(); }
};

TEST_F(CleanupTest, ListsUnusedWorktreesMergedBranchesAndStaleEntries) {
    // claude: in use. squashed: merged by squash, worktree unused. open: unused with unmerged work.
    // merged: merged by ancestry, worktree gone. gone: its folder deleted by hand.
    const std::string squashed = agent_with_commit("squashed");
    // squashed's branch gets a second, empty commit, so the squash merges its content but not its
    // commits.
    git(squashed, {"commit", "-q", "--allow-empty", "-m", "More"});
    const std::string open = agent_with_commit("open");
    write_file(open + "/wip.txt", "x");
    const std::string merged = agent_with_commit("merged");
    const std::string gone = agent_with_commit("gone");
    git(repo, {"merge", "-q", "--squash", "vexlor/squashed"});
    git(repo, {"commit", "-q", "-m", "Squashed"});
    git(repo, {"merge", "-q", "--no-edit", "vexlor/merged"});
    // merged's worktree is removed through the host; gone's folder is deleted behind git's back,
    // leaving a stale entry.
    ok("worktree_remove", {{"repo", repo}, {"path", merged}, {"force", false}});
    fs::remove_all(gone);
    // Main moves on after the squash, in a file of its own: still merged.
    write_file(repo + "/later.lua", "later");
    commit_all(repo, "Later");

    // in_use names the agent's worktree, so neither it nor its branch is offered.
    const Json list = ok("git_cleanup_list", {{"repo", repo}, {"base", "main"}, {"in_use", {agent}}});
    // Only unused worktrees that still exist are listed: open, with one uncommitted file and one
    // unsaved commit, and squashed, with nothing unsaved.
    EXPECT_EQ(list["worktrees"].dump(),
              Json::array({{{"path", open}, {"branch", "vexlor/open"}, {"changes", 1}, {"unsaved_commits", 1}},
                           {{"path", squashed}, {"branch", "vexlor/squashed"}, {"changes", 0}, {"unsaved_commits", 0}}})
                  .dump());
    // Branch merged by ancestry is reported as "ancestor" with no worktree. Squashed is reported
    // as "content" because its changes are in main even though its commits are not.
    EXPECT_EQ(list["branches"].dump(),
              Json::array({{{"branch", "vexlor/merged"}, {"merged", "ancestor"}, {"worktree", nullptr}},
                           {{"branch", "vexlor/squashed"}, {"merged", "content"}, {"worktree", squashed}}})
                  .dump());
    ASSERT_EQ(list["stale"].size(), 1u);
    EXPECT_EQ(list["stale"][0]["path"], gone);
    EXPECT_EQ(list["stale"][0]["branch"], "vexlor/gone");

    // Nobody's branch is offered while its agent works, even when it has nothing new yet.
    EXPECT_EQ(list["branches"].dump().find("vexlor/claude"), std::string::npos);

    // The prune answers with the paths it pruned. Pruning the entry leaves the gone branch itself
    // in place.
    EXPECT_EQ(ok("git_worktree_prune", {{"repo", repo}}), Json::array({gone}));
    EXPECT_EQ(ok("git_cleanup_list", {{"repo", repo}, {"base", "main"}, {"in_use", {agent}}})["stale"], Json::array());
    EXPECT_TRUE(has_branch("vexlor/gone"));
}

TEST_F(CleanupTest, DeletingUnsavedCommitsNeedsASecondConfirm) {
    const std::string open = agent_with_commit("open");
    git(open, {"commit", "-q", "--allow-empty", "-m", "Second"});

    // The branch holds two commits, neither merged into main nor pushed. Without confirm, the
    // command refuses, names the count, and removes nothing.
    EXPECT_EQ(error("git_branch_delete", remove_branch("vexlor/open", open, false)),
              "2 commits on vexlor/open would be lost: they are neither merged into main nor pushed. Confirm to delete "
              "the branch anyway");
    EXPECT_TRUE(fs::exists(open + "/open.lua"));
    EXPECT_TRUE(has_branch("vexlor/open"));

    // Uncommitted work stops it too, before anything is gone.
    write_file(open + "/wip.txt", "x");
    // Even with confirm, uncommitted changes in the worktree stop the delete, and the branch
    // stays.
    EXPECT_EQ(error("git_branch_delete", remove_branch("vexlor/open", open, true)),
              "the worktree has uncommitted changes");
    EXPECT_TRUE(has_branch("vexlor/open"));
    fs::remove(open + "/wip.txt");

    // Success answers null and removes both the worktree folder and the branch.
    EXPECT_EQ(ok("git_branch_delete", remove_branch("vexlor/open", open, true)), nullptr);
    EXPECT_FALSE(fs::exists(open));
    EXPECT_FALSE(has_branch("vexlor/open"));
}

TEST_F(CleanupTest, PushedOrMergedWorkGoesWithoutASecondQuestion) {
    const std::string pushed = agent_with_commit("pushed");
    git(dir.str(), {"init", "-q", "--bare", "origin.git"});
    git(repo, {"remote", "add", "origin", dir / "origin.git"});
    // A branch pushed to the bare origin counts as saved, so it is deleted without confirm.
    git(pushed, {"push", "-q", "origin", "vexlor/pushed"});
    const std::string squashed = agent_with_commit("squashed");
    git(repo, {"merge", "-q", "--squash", "vexlor/squashed"});
    git(repo, {"commit", "-q", "-m", "Squashed"});
    // The branch worked on after its squash: that commit is unsaved again.
    const std::string again = agent_with_commit("again");
    git(repo, {"merge", "-q", "--squash", "vexlor/again"});
    git(repo, {"commit", "-q", "-m", "Squashed"});
    write_file(again + "/again.lua", "changed later");
    commit_all(again, "Later");

    EXPECT_EQ(ok("git_branch_delete", remove_branch("vexlor/pushed", pushed, false)), nullptr);
    EXPECT_EQ(ok("git_branch_delete", remove_branch("vexlor/squashed", squashed, false)), nullptr);
    // The squash does not make the branch an ancestor of main, and a commit was added after it. So
    // both of the branch's commits, its first and "Later", count as unsaved.
    EXPECT_EQ(error("git_branch_delete", remove_branch("vexlor/again", again, false)).find("2 commits on vexlor/again"),
              0u);
    // The base branch is refused even with confirm.
    EXPECT_EQ(error("git_branch_delete", remove_branch("main", "", true)), "cannot delete the base branch main");
    // A branch not checked out in the given worktree is refused, and that worktree is left in
    // place.
    EXPECT_EQ(error("git_branch_delete", remove_branch("vexlor/claude", again, true)),
              "vexlor/claude is not checked out in " + again);
    EXPECT_TRUE(fs::exists(again));
}

}  // namespace
}  // namespace vexlor::test
