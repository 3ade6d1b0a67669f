/*
 * Tests where agent worktrees are created and how they are removed and listed. worktree_name turns
 * an agent name into a folder and branch name. worktree_create places the worktree at
 * .vexlor/worktrees/<name> on the branch vexlor/<name>, adds a number when that name is taken, and
 * adds /.vexlor/ to the exclude file in the common git folder. worktree_remove keeps the branch.
 * worktree_changes lists changed files and counts the commits made since the base.
 */
#include "git/worktrees.hpp"

#include "support/temp_repo.hpp"

namespace vexlor::test {
namespace {

// The exact text expected in the exclude file, heading line included.
constexpr const char* block = "# Vexlor agent worktrees\n/.vexlor/\n";

class WorktreeTest : public HostCommandTest {
protected:
    void SetUp() override {
        HostCommandTest::SetUp();
        init_repo_with_identity(repo);
        write_file(repo + "/main.lua", "print('hi')\n");
        commit_all(repo, "first");
    }

    // in defaults to the fixture's repository, and may be a subfolder or a different checkout.
    Json create(const std::string& name, const std::string& in = {}) {
        return ok("worktree_create", {{"repo", in.empty() ? repo : in}, {"name", name}});
    }

    std::string exclude_file() const { return repo + "/.git/info/exclude"; }

    // git branch --list prints nothing when the branch is missing.
    bool branch_exists(const std::string& branch) { return !git(repo, {"branch", "--list", branch}).empty(); }

    const std::string repo = dir / "game repo";
};

// Letters are made lowercase, and every other byte becomes a dash, dots and each byte of a
// non-ASCII letter included. Dashes are then cut from both ends, and an empty result becomes
// "agent". "Codex #10" gives codex--10, "élan" gives two dashes that are then cut, leaving lan,
// and "🚀🚀" leaves nothing, so it becomes agent.
TEST(WorktreeName, AsciiLettersAndDigitsStay) {
    const std::pair<const char*, const char*> cases[] = {
        {"claude-code#2", "claude-code-2"},
        {"Codex #10", "codex--10"},
        {"--gemini--", "gemini"},
        {"#!?", "agent"},
        {"", "agent"},
        {"🚀🚀", "agent"},
        {"élan", "lan"},
        {"a..b", "a--b"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(worktree_name(name), expected) << name;
}

TEST_F(WorktreeTest, CreateMakesAWorktreeOnItsOwnBranchFromHead) {
    const std::string head = git(repo, {"rev-parse", "HEAD"});
    // The trailing slash is dropped from the repo in the answer.
    const Json wt = create("claude-code#2", repo + "/");
    EXPECT_EQ(wt.dump(), Json({{"repo", repo},
                               {"path", repo + "/.vexlor/worktrees/claude-code-2"},
                               {"branch", "vexlor/claude-code-2"},
                               {"base", head}})
                             .dump());
    const std::string path = wt["path"];
    EXPECT_EQ(git(path, {"rev-parse", "--abbrev-ref", "HEAD"}), "vexlor/claude-code-2");
    EXPECT_TRUE(fs::exists(path + "/main.lua"));
    EXPECT_EQ(read_file(exclude_file()).find(block) != std::string::npos, true);
    // The worktrees folder is out of git's view in the main checkout.
    EXPECT_EQ(git(repo, {"status", "--porcelain"}), "");
}

TEST_F(WorktreeTest, NamesAlreadyTakenMoveToTheNextNumber) {
    EXPECT_EQ(create("claude-code#2")["branch"], "vexlor/claude-code-2");
    // A taken name adds -2, then -3, to the folder and the branch alike.
    EXPECT_EQ(create("claude-code#2")["branch"], "vexlor/claude-code-2-2");
    EXPECT_EQ(create("claude-code#2")["branch"], "vexlor/claude-code-2-3");

    // Only the folder left over (even a plain file), or only the branch.
    git(repo, {"branch", "vexlor/codex-1"});
    write_file(repo + "/.vexlor/worktrees/gemini-1", "in the way");
    EXPECT_EQ(create("codex#1")["path"], repo + "/.vexlor/worktrees/codex-1-2");
    EXPECT_EQ(create("gemini#1")["branch"], "vexlor/gemini-1-2");
}

TEST_F(WorktreeTest, CreateFromASubfolderAndRefusals) {
    fs::create_directories(repo + "/src/deep");
    // A subfolder resolves to the top of the repository.
    EXPECT_EQ(create("a", repo + "/src/deep")["repo"], repo);

    const std::string plain = dir / "plain";
    fs::create_directories(plain);
    EXPECT_NE(error("worktree_create", {{"repo", plain}, {"name", "a"}}).find("not a git repository"),
              std::string::npos);

    // A repository without a commit: nothing is written.
    const std::string fresh = init_repo_with_identity(dir / "fresh");
    const std::string template_exclude = read_file(fresh + "/.git/info/exclude");
    EXPECT_EQ(error("worktree_create", {{"repo", fresh}, {"name", "a"}}), "the repository has no commits yet");
    EXPECT_EQ(read_file(fresh + "/.git/info/exclude"), template_exclude);
    EXPECT_FALSE(fs::exists(fresh + "/.vexlor"));

    // Leaving out name is caught by the argument check, before any git work.
    EXPECT_EQ(error("worktree_create", {{"repo", repo}}),
              "invalid args `name` for command `worktree_create`: command worktree_create missing required key name");
}

TEST_F(WorktreeTest, ExcludeBlockIsAddedOnceAndKeepsWhatWasThere) {
    struct Case {
        const char* what;
        std::optional<std::string> before;  // nothing: no exclude file at all
        std::string after;
    };
    const std::string latin1 = "# caf\xe9\n*.tmp\n\xff\xfe";
    // A missing final line end is added before the block. A /.vexlor/ line that is already there,
    // even with spaces around it, counts as present. Bytes that are not UTF-8 are kept as they
    // are.
    const Case cases[] = {
        {"missing file", std::nullopt, block},
        {"empty file", "", block},
        {"ends with a line end", "*.log\n", std::string("*.log\n") + block},
        {"last line without a line end", "*.log", std::string("*.log\n") + block},
        {"already there with blanks", "*.log\n  /.vexlor/ \t\n*.tmp", "*.log\n  /.vexlor/ \t\n*.tmp"},
        {"not UTF-8: every byte kept", latin1, latin1 + "\n" + block},
    };
    for (const Case& c : cases) {
        // The info folder is removed so that each case starts without it; the missing-file case
        // then needs the folder created as well.
        fs::remove_all(repo + "/.git/info");
        if (c.before) write_file(exclude_file(), *c.before);
        exclude_worktrees_folder(repo);
        EXPECT_EQ(read_file(exclude_file()), c.after) << c.what;
        // A second worktree never adds the block again.
        exclude_worktrees_folder(repo);
        EXPECT_EQ(read_file(exclude_file()), c.after) << c.what;
    }
}

TEST_F(WorktreeTest, WorktreeOfAWorktreeExcludesInTheCommonGitFolder) {
    const std::string outer = dir / "outer";
    git(repo, {"worktree", "add", "-q", "-b", "side", outer});
    // A worktree made from a linked worktree belongs to that worktree's checkout, but its exclude
    // line goes into the main repository's .git/info, not into the linked worktree's own git
    // folder.
    const Json wt = create("nested", outer);
    EXPECT_EQ(wt["repo"], outer);
    EXPECT_EQ(wt["path"], outer + "/.vexlor/worktrees/nested");
    EXPECT_NE(read_file(exclude_file()).find(block), std::string::npos);
    EXPECT_FALSE(fs::exists(repo + "/.git/worktrees/outer/info/exclude"));
    EXPECT_EQ(git(outer, {"status", "--porcelain"}), "");
}

TEST_F(WorktreeTest, RemoveRefusesChangesUnlessForcedAndKeepsTheBranch) {
    const Json wt = create("claude");
    const std::string path = wt["path"];
    write_file(path + "/notes.txt", "untracked");

    const Json args = {{"repo", repo}, {"path", path}, {"force", false}};
    // One untracked file is enough to refuse a removal that is not forced.
    EXPECT_EQ(error("worktree_remove", args), "the worktree has uncommitted changes");
    EXPECT_TRUE(fs::exists(path + "/notes.txt"));
    EXPECT_TRUE(branch_exists("vexlor/claude"));

    EXPECT_EQ(ok("worktree_remove", {{"repo", repo}, {"path", path}, {"force", true}}), nullptr);
    EXPECT_FALSE(fs::exists(path));
    // Even a forced removal keeps the branch.
    EXPECT_TRUE(branch_exists("vexlor/claude"));
    EXPECT_EQ(git(repo, {"worktree", "list", "--porcelain"}).find(path), std::string::npos);

    // Gone already, or a path git could take for an option: git's own refusal.
    EXPECT_NE(error("worktree_remove", args).find("is not a working tree"), std::string::npos);
    EXPECT_NE(
        error("worktree_remove", {{"repo", repo}, {"path", "--force"}, {"force", false}}).find("is not a working tree"),
        std::string::npos);
}

TEST_F(WorktreeTest, ChangesListFilesAndCountCommits) {
    const Json wt = create("claude");
    const std::string path = wt["path"], base = wt["base"];
    const Json args = {{"path", path}, {"base", base}};
    // A fresh worktree has no files and zero commits.
    EXPECT_EQ(ok("worktree_changes", args).dump(), R"({"files":[],"commits":0})");

    write_file(path + "/a.lua", "1");
    commit_all(path, "one");
    write_file(path + "/b.lua", "2");
    commit_all(path, "two");
    git(path, {"mv", "main.lua", "init.lua"});
    write_file(path + "/src/café.lua", "-- new");
    write_file(path + "/a.lua", "changed");
    write_file(path + "/with \"quotes\" and space.lua", "");

    const Json changes = ok("worktree_changes", args);
    EXPECT_EQ(changes["commits"], 2);
    Json expected = Json::array();
    // Statuses follow git's short codes, with a rename shown as "old -> new". Untracked files
    // inside a new folder are listed one by one. Names with accents, quotes or spaces come back as
    // written, without quoting.
    for (auto [status, file] : {std::pair{"M", "a.lua"},
                                {"R", "main.lua -> init.lua"},
                                {"??", "src/café.lua"},
                                {"??", "with \"quotes\" and space.lua"}})
        expected.push_back({{"status", status}, {"path", file}});
    EXPECT_EQ(changes["files"].dump(), expected.dump());

    // A base that names no commit, or that git could read as an option, counts nothing.
    for (const std::string& bad :
         std::vector<std::string>{"0000000000000000000000000000000000000000", "nonsense", "--output=" + dir / "out"}) {
        const Json c = ok("worktree_changes", {{"path", path}, {"base", bad}});
        EXPECT_EQ(c["commits"], 0) << bad;
        EXPECT_EQ(c["files"], expected) << bad;
    }
    EXPECT_FALSE(fs::exists(dir / "out..HEAD"));
    EXPECT_FALSE(fs::exists(dir / "out"));

    // A worktree path that does not exist fails when the command tries to change into it.
    EXPECT_NE(error("worktree_changes", {{"path", dir / "gone"}, {"base", base}}).find("cannot change to"),
              std::string::npos);
}

}  // namespace
}  // namespace vexlor::test
