/*
 * Tests the host's review commands on an agent worktree set up by the AgentRepoTest fixture.
 * git_review reports the commits since the fork and the changed files, sorted into committed,
 * staged, unstaged and untracked areas. git_file_diff returns both texts of one file in one area,
 * git_commit commits everything or only named files, and git_discard puts a single file back. Each
 * test calls a command through ok, error or call and checks the answer against plain git run in
 * the agent's checkout. make_agent_work builds one scene with a change in every area, and the
 * first two tests share it.
 */
#include "git/review_fixture.hpp"

namespace vexlor::test {
namespace {

using ReviewTest = AgentRepoTest;

// Builds the expected entry for one changed file; old_path is null except for a rename, and the
// tests compare whole arrays by dump(), so entries must appear in the order the command sorts
// them.
Json change(const char* path, Json old_path, const char* state, int added, int removed, bool binary = false) {
    return {{"path", path},       {"old_path", std::move(old_path)},
            {"state", state},     {"added", added},
            {"removed", removed}, {"binary", binary}};
}

// Two commits, a staged rename, an unstaged edit and untracked files, while main moves on.
void make_agent_work(const std::string& repo, const std::string& agent) {
    // Three lines in a new file give the committed "added 3/0" for src/shop.lua.
    write_file(agent + "/src/shop.lua", "local Shop = {}\n\nreturn Shop\n");
    commit_all(agent, "Add the shop");
    // Changes one line of main.lua (b = 2 becomes b = 3), which is the committed "modified 1/1";
    // -am takes only tracked files.
    write_file(agent + "/main.lua", "local a = 1\nlocal b = 3\nreturn a + b\n");
    git(agent, {"commit", "-q", "-am", "Change b\n\nThe price went up."});
    // A pure rename with unchanged content, so the staged entry counts 0 added and 0 removed.
    git(agent, {"mv", "README.md", "GUIDE.md"});
    // The blank middle line is replaced on disk only, giving the unstaged 1/1 for shop.lua.
    write_file(agent + "/src/shop.lua", "local Shop = {}\nShop.open = true\nreturn Shop\n");
    // Has no final line end, yet is still counted as 2 added lines.
    write_file(agent + "/notes.txt", "one\ntwo");
    // The explicit length of 7 keeps the embedded zero bytes, which would otherwise end the string
    // early; those bytes are what make the file count as binary.
    write_file(agent + "/icon.png", std::string("\x89PNG\0\0\x01", 7));
    // This commit lands on main after the fork, so it must not show up in the agent's commits or
    // change the fork point.
    write_file(repo + "/main.lua", "-- main moved on\n");
    commit_all(repo, "Main moves on");
}

TEST_F(ReviewTest, ListsCommitsSinceTheForkAndEveryKindOfChange) {
    // A user's configuration that colours or annotates output changes nothing that is read.
    write_file(home / ".gitconfig",
               "[color]\n\tui = always\n[log]\n\tshowSignature = true\n[diff]\n\trenames = false\n");
    make_agent_work(repo, agent);
    // The path is a subfolder of the worktree, yet root comes back as the worktree top and every
    // listed path is relative to that top.
    const Json r = ok("git_review", {{"path", agent + "/src"}, {"base", "main"}});

    EXPECT_EQ(r["root"], agent);
    EXPECT_EQ(r["branch"], branch);
    // Main's own later commit is no part of the agent's work.
    EXPECT_EQ(r["fork_point"], created_at);
    EXPECT_EQ(r["head"], git(agent, {"rev-parse", "HEAD"}));
    // Commits come newest first.
    ASSERT_EQ(r["commits"].size(), 2u);
    EXPECT_EQ(r["commits"][0]["subject"], "Change b");
    EXPECT_EQ(r["commits"][0]["body"], "The price went up.");
    EXPECT_EQ(r["commits"][0]["author"], "Test Agent");
    EXPECT_EQ(r["commits"][1]["subject"], "Add the shop");
    EXPECT_EQ(r["commits"][1]["short"], r["commits"][1]["sha"].get<std::string>().substr(0, 7));

    // The committed area runs from the fork to HEAD, so shop.lua is shown as added with its
    // committed three lines, and its later disk edit is left out.
    EXPECT_EQ(r["committed"].dump(), Json::array({change("main.lua", nullptr, "modified", 1, 1),
                                                  change("src/shop.lua", nullptr, "added", 3, 0)})
                                         .dump());
    // The rename is still found even though the user's config sets diff.renames to false.
    EXPECT_EQ(r["staged"].dump(), Json::array({change("GUIDE.md", "README.md", "renamed", 0, 0)}).dump());
    EXPECT_EQ(r["unstaged"].dump(), Json::array({change("src/shop.lua", nullptr, "modified", 1, 1)}).dump());
    // A binary untracked file counts 0/0 and is flagged binary; it sorts before notes.txt.
    EXPECT_EQ(r["untracked"].dump(), Json::array({change("icon.png", nullptr, "untracked", 0, 0, true),
                                                  change("notes.txt", nullptr, "untracked", 2, 0)})
                                         .dump());
    // From the fork to the files on disk: main.lua 1/1, shop.lua 3/0, notes.txt 2/0.
    EXPECT_EQ(r["added"], 6);
    // Only main.lua removes a line; the rename adds and removes nothing.
    EXPECT_EQ(r["removed"], 1);

    // The agent's row gets the same totals from the change poll.
    const Json row = ok("worktree_changes", {{"path", agent}, {"base", created_at}});
    EXPECT_EQ(row["added"], 6);
    EXPECT_EQ(row["removed"], 1);

    EXPECT_EQ(error("git_review", {{"path", agent}, {"base", "nowhere"}}), "no branch or commit named nowhere");
    // A base that looks like an option is refused as an unknown name instead of reaching git,
    // where --output would have written a file; the next line checks that no such file appeared.
    EXPECT_EQ(error("git_review", {{"path", agent}, {"base", "--output=" + dir / "out"}}),
              "no branch or commit named --output=" + dir / "out");
    EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(ReviewTest, FileDiffGivesBothTextsOfEachArea) {
    make_agent_work(repo, agent);
    // main.lua now has three different versions: v1 committed, a staged edit, and a different text
    // on disk.
    write_file(agent + "/main.lua", "local a = 1\nlocal b = 3\nreturn a * b\n");
    git(agent, {"add", "main.lua"});
    write_file(agent + "/main.lua", "return 3\n");

    // v0 is main.lua as it stood at the fork.
    const std::string v0 = "local a = 1\nlocal b = 2\nreturn a + b\n", v1 = "local a = 1\nlocal b = 3\nreturn a + b\n",
                      staged = "local a = 1\nlocal b = 3\nreturn a * b\n", disk = "return 3\n";
    // old_text and new_text are Json so that null can stand for a side where the file does not
    // exist.
    struct Case {
        const char* area;
        const char* file;
        const char* old_path;
        Json old_text, new_text;
    };
    // Each area compares a different pair: all is fork to disk, committed is fork to HEAD, staged
    // is HEAD to index, unstaged is index to disk. A file added in a commit has no old side.
    // README.md under all has no new side because it was moved on disk.
    const Case cases[] = {
        {"all", "main.lua", "", v0, disk},
        {"committed", "main.lua", "", v0, v1},
        {"staged", "main.lua", "", v1, staged},
        {"unstaged", "main.lua", "", staged, disk},
        {"committed", "src/shop.lua", "", nullptr, "local Shop = {}\n\nreturn Shop\n"},
        {"staged", "GUIDE.md", "README.md", "# Game\n", "# Game\n"},
        {"untracked", "notes.txt", "", nullptr, "one\ntwo"},
        {"all", "README.md", "", "# Game\n", nullptr},
    };
    for (const Case& c : cases) {
        Json args = {{"path", agent}, {"base", "main"}, {"file", c.file}, {"area", c.area}};
        // An empty old_path means the argument is left out entirely.
        if (*c.old_path) args["old_path"] = c.old_path;
        const Json d = ok("git_file_diff", args);
        EXPECT_EQ(d["old_text"], c.old_text) << c.area << " " << c.file;
        EXPECT_EQ(d["new_text"], c.new_text) << c.area << " " << c.file;
        EXPECT_EQ(d["binary"], false) << c.area << " " << c.file;
    }

    // A binary side sends no text, but its size is still reported.
    const Json binary =
        ok("git_file_diff", {{"path", agent}, {"base", "main"}, {"file", "icon.png"}, {"area", "untracked"}});
    EXPECT_EQ(binary["binary"], true);
    EXPECT_EQ(binary["new_text"], nullptr);
    EXPECT_EQ(binary["new_size"], 7);

    // A side over the limit sends neither text.
    const Json large = ok("git_file_diff", {{"path", agent}, {"base", "main"}, {"file", "main.lua"}, {"limit", 20}});
    EXPECT_EQ(large["too_large"], true);
    EXPECT_EQ(large["old_text"], nullptr);
    EXPECT_EQ(large["new_text"], nullptr);
    EXPECT_EQ(large["old_size"], v0.size());

    // Nothing outside the worktree is read, through ".." or through a linked folder.
    write_file(dir / "secret.txt", "secret");
    // A link inside the worktree that points at the parent folder holding secret.txt.
    fs::create_directory_symlink(dir.str(), agent + "/outside");
    // Three ways of escaping: going up with "..", following the link, and an absolute path.
    for (const char* file : {"../secret.txt", "outside/secret.txt", "/etc/hostname"})
        EXPECT_NE(error("git_file_diff", {{"path", agent}, {"base", "main"}, {"file", file}}).find("not a path inside"),
                  std::string::npos)
            << file;
    EXPECT_EQ(error("git_file_diff", {{"path", agent}, {"base", "main"}, {"file", "main.lua"}, {"area", "mine"}}),
              "unknown area: mine");
}

TEST_F(ReviewTest, CommitTakesEverythingOrOnlyTheTickedFiles) {
    // a.lua and b.lua are untracked and main.lua is staged, so the two commits below can show
    // which of these each one takes.
    write_file(agent + "/a.lua", "a");
    write_file(agent + "/b.lua", "b");
    write_file(agent + "/main.lua", "changed\n");
    git(agent, {"add", "main.lua"});

    // Paths are names, never patterns.
    const Json one = ok("git_commit", {{"path", agent}, {"message", "Add a"}, {"files", {"a.lua"}}});
    EXPECT_EQ(one["commit"], git(agent, {"rev-parse", "HEAD"}));
    // Only a.lua goes into the commit, even though main.lua was already staged.
    EXPECT_EQ(git(agent, {"show", "--name-only", "--format=%s", "HEAD"}), "Add a\n\na.lua");
    // main.lua stays staged in the index and b.lua stays untracked.
    EXPECT_EQ(git(agent, {"status", "--porcelain"}), "M  main.lua\n?? b.lua");
    // The glob would match both .lua files as a pathspec, but it is taken as a literal name that
    // does not exist, so staging fails.
    EXPECT_EQ(error("git_commit", {{"path", agent}, {"message", "x"}, {"files", {"*.lua"}}}).find("could not stage"),
              0u);

    // A message made only of whitespace counts as empty.
    EXPECT_EQ(error("git_commit", {{"path", agent}, {"message", "  \n"}}), "the commit message is empty");
    // Without files, everything is committed, untracked b.lua included.
    ok("git_commit", {{"path", agent}, {"message", "The rest"}});
    EXPECT_EQ(git(agent, {"status", "--porcelain"}), "");
    EXPECT_EQ(git(agent, {"show", "--name-only", "--format=%s", "HEAD"}), "The rest\n\nb.lua\nmain.lua");
    EXPECT_EQ(error("git_commit", {{"path", agent}, {"message", "again"}}), "nothing to commit");
}

TEST_F(ReviewTest, DiscardPutsTrackedFilesBackAndDeletesUntrackedOnes) {
    // main.lua gets both a staged and an unstaged change; one discard must undo both.
    write_file(agent + "/main.lua", "staged\n");
    git(agent, {"add", "main.lua"});
    write_file(agent + "/main.lua", "and more\n");
    write_file(agent + "/new.lua", "staged new file");
    git(agent, {"add", "new.lua"});
    // Discarding the rename needs old_path so that README.md can be restored as well.
    git(agent, {"mv", "README.md", "GUIDE.md"});
    write_file(agent + "/scratch.txt", "untracked");
    // .gitignore is left untracked and debug.log is ignored by it; nested becomes a repository of
    // its own. None of these three is discarded.
    write_file(agent + "/.gitignore", "*.log\n");
    write_file(agent + "/debug.log", "ignored");
    init_repo_with_identity(agent + "/nested");
    write_file(agent + "/nested/x", "x");

    // Uses call rather than ok, so the test can check either the success flag or the error text.
    auto discard = [&](Json args) {
        args["path"] = agent;
        return call("git_discard", args);
    };
    EXPECT_TRUE(discard({{"file", "main.lua"}}).ok);
    // The text back on disk is the committed version, not the staged one.
    EXPECT_EQ(read_file(agent + "/main.lua"), "local a = 1\nlocal b = 2\nreturn a + b\n");
    EXPECT_TRUE(discard({{"file", "new.lua"}}).ok);
    EXPECT_TRUE(discard({{"file", "GUIDE.md"}, {"old_path", "README.md"}}).ok);
    EXPECT_TRUE(discard({{"file", "scratch.txt"}}).ok);
    EXPECT_FALSE(fs::exists(agent + "/new.lua"));
    EXPECT_FALSE(fs::exists(agent + "/scratch.txt"));
    // Only .gitignore and the nested repository are left as untracked; README.md is back in place
    // and GUIDE.md is gone.
    EXPECT_EQ(git(agent, {"status", "--porcelain"}), "?? .gitignore\n?? nested/");

    // Only what git shows as untracked is deleted: not an ignored file, another repository, or a
    // file outside the worktree.
    write_file(dir / "keep.txt", "keep");
    EXPECT_EQ(discard({{"file", "debug.log"}}).error, "nothing to discard in debug.log");
    EXPECT_EQ(discard({{"file", "nested"}}).error, "nothing to discard in nested");
    EXPECT_EQ(discard({{"file", "../keep.txt"}}).error, "not a path inside the working tree: ../keep.txt");
    EXPECT_TRUE(fs::exists(agent + "/debug.log"));
    EXPECT_TRUE(fs::exists(agent + "/nested/x"));
    EXPECT_TRUE(fs::exists(dir / "keep.txt"));
}

}  // namespace
}  // namespace vexlor::test
