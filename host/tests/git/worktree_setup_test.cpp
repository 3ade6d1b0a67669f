/*
 * Tests how an agent's worktree is prepared from the project file .vexlor.json. Parsing checks
 * every key and reports the first problem, prefixed with the file name. glob_match decides which
 * ignored files the copy patterns bring over. worktree_prepare copies files, adds skill packs and
 * hands back the environment, setup commands and a block of free ports. worktree_remove runs the
 * teardown commands first. In each fixture test a project file is committed and trusted, a
 * worktree is created, and then it is prepared or removed.
 */
#include "git/worktree_setup.hpp"

#include <algorithm>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "support/temp_repo.hpp"

namespace vexlor::test {
namespace {

TEST(ProjectFile, ReadsEveryKeyAndReportsTheFirstFault) {
    const ProjectFile file = parse_project_file(
        R"({"setup": ["wally install", "echo ready"], "copy": [".env", "secrets/*.json"], "teardown": ["rm -rf x"], "ports": 3})");
    // Lists keep the order given in the file.
    EXPECT_EQ(file.setup, (std::vector<std::string>{"wally install", "echo ready"}));
    EXPECT_EQ(file.copy, (std::vector<std::string>{".env", "secrets/*.json"}));
    EXPECT_EQ(file.teardown, (std::vector<std::string>{"rm -rf x"}));
    EXPECT_EQ(file.ports, 3u);

    // Each malformed text is paired with part of its expected message. A value is checked for
    // type, for content and for range. Copy paths must be relative and made of plain parts, so
    // "..", empty parts, a leading slash and a drive letter are all refused.
    const std::pair<const char*, const char*> bad[] = {
        {"{\"setup\": [\"a\",}", "not valid JSON"},
        {"[\"echo\"]", "must be a JSON object"},
        {R"({"setup": "npm ci"})", "\"setup\" must be a list"},
        {R"({"teardown": ["ok", 3]})", "\"teardown\" has integer `3`"},
        {R"({"setup": ["  "]})", "non-empty text"},
        {R"({"ports": -1})", "\"ports\" must be a whole number from 0 to 64"},
        {R"({"ports": 65})", "from 0 to 64"},
        {R"({"ports": 2.5})", "from 0 to 64"},
        {R"({"setpu": []})", "unknown key \"setpu\""},
        {R"({"copy": ["../outside/.env"]})", "may not have empty, \".\" or \"..\" parts"},
        {R"({"copy": ["/etc/passwd"]})", "must be a relative path"},
        {R"({"copy": ["a//b"]})", "may not have empty"},
        {R"({"copy": ["C:/x"]})", "must be a relative path"},
    };
    // Each case must throw CommandError, and rfind at position 0 checks that the message starts
    // with the file name.
    for (const auto& [text, expected] : bad) {
        try {
            parse_project_file(text);
            ADD_FAILURE() << text << " was taken";
        } catch (const CommandError& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << text << ": " << e.what();
            EXPECT_EQ(std::string(e.what()).rfind(".vexlor.json: ", 0), 0u) << e.what();
        }
    }
}

TEST(GlobMatch, StarsStayInOneFolderAndDoubleStarsCrossThem) {
    const struct {
        const char* pattern;
        const char* path;
        bool match;
    } cases[] = {
        {".env", ".env", true},
        {".env", "sub/.env", false},
        {"secrets/*.json", "secrets/a.json", true},
        {"secrets/*.json", "secrets/deep/a.json", false},
        {"secrets/*.json", "secrets/a.json.bak", false},
        {"*.env", ".env", true},
        {"?.txt", "ab.txt", false},
        {"a*b*c", "aXbYbZc", true},
        {"**/.env", ".env", true},
        {"**/.env", "x/y/.env", true},
        {"config/**", "config/a/b", true},
        {"config/**", "configs/a", false},
        {"a/**/z", "a/z", true},
        {"a/**/z", "a/b/c/z", true},
        {"a/**/z", "a/b/c/y", false},
    };
    for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.path), c.match) << c.pattern << " ~ " << c.path;
}

class WorktreeSetupTest : public HostCommandTest {
protected:
    void SetUp() override {
        HostCommandTest::SetUp();
        init_repo_with_identity(repo);
        // The ignore rules keep .env, secrets and node_modules out of git, so only a copy can
        // bring them into a worktree.
        write_file(repo + "/.gitignore", ".env\nsecrets/\nnode_modules/\n");
        write_file(repo + "/main.lua", "print('hi')\n");
        commit_all(repo, "first");
    }

    // The preparation answers from a worker.
    Outcome call(const std::string& name, const Json& args) override {
        return call_command(core.commands(), loop, name, args);
    }

    // The user's own project file: its commands are trusted, as the user would answer.
    void project_file(const std::string& text) {
        // It is committed before any worktree is created, so their branches start from a commit
        // that already has it.
        write_file(repo + "/.vexlor.json", text);
        commit_all(repo, "project file");
        ok("git_trust_set", {{"path", repo}, {"trusted", true}});
    }

    Json create(const std::string& name) { return ok("worktree_create", {{"repo", repo}, {"name", name}}); }

    Json prepare(const Json& worktree, const std::string& agent) {
        return ok("worktree_prepare", {{"repo", repo}, {"worktree", worktree["path"]}, {"agent", agent}});
    }

    const std::string repo = dir / "game repo";
};

TEST_F(WorktreeSetupTest, CopyBringsIgnoredFilesAndKeepsTheWorktreesOwn) {
    // main.lua is tracked and missing.txt does not exist, so neither is copied. notes.txt does not
    // fit *.json. The .env under node_modules does not fit ".env", because that pattern is tied to
    // the top folder.
    project_file(R"({"copy": [".env", "secrets/*.json", "main.lua", "missing.txt"]})");
    write_file(repo + "/.env", "TOKEN=abc\n");
    write_file(repo + "/secrets/api.json", "{}");
    write_file(repo + "/secrets/notes.txt", "no");
    write_file(repo + "/node_modules/pkg/.env", "not asked for");
    write_file(repo + "/main.lua", "changed in the main checkout\n");
    const Json worktree = create("claude-code#1");
    const std::string path = worktree["path"];

    const Json answer = prepare(worktree, "claude-code#1");
    EXPECT_EQ(answer["copied"], Json({".env", "secrets/api.json"}));
    EXPECT_EQ(read_file(path + "/.env"), "TOKEN=abc\n");
    EXPECT_EQ(read_file(path + "/secrets/api.json"), "{}");
    EXPECT_FALSE(fs::exists(path + "/secrets/notes.txt"));
    EXPECT_FALSE(fs::exists(path + "/node_modules"));
    // The committed file in the worktree is not overwritten by the main checkout's edit.
    EXPECT_EQ(read_file(path + "/main.lua"), "print('hi')\n");

    // A second run changes nothing the agent has edited since.
    write_file(path + "/.env", "TOKEN=agent\n");
    EXPECT_EQ(prepare(worktree, "claude-code#1")["copied"], Json::array());
    EXPECT_EQ(read_file(path + "/.env"), "TOKEN=agent\n");
}

// A skill pack added to the project is untracked, so the branch's checkout lacks it: a new worktree
// gets it, and the project's own skills the branch holds stay as the branch has them.
TEST_F(WorktreeSetupTest, ANewWorktreeGetsTheProjectsSkillPacks) {
    write_file(repo + "/.claude/skills/house-rules/SKILL.md", "---\nname: house-rules\n---\nCommitted.\n");
    commit_all(repo, "house rules");
    // The edit is left uncommitted so the test can tell which version the worktree ends up with.
    write_file(repo + "/.claude/skills/house-rules/SKILL.md", "---\nname: house-rules\n---\nEdited, uncommitted.\n");
    ok("skills_add_to_project", {{"root", repo}, {"name", "datastore-safety"}});
    const Json worktree = create("claude-code#1");
    const std::string path = worktree["path"];

    const Json copied = prepare(worktree, "claude-code#1")["copied"];
    // The pack is copied into both skill folders, and each copy matches the project's file.
    for (const char* file : {".claude/skills/datastore-safety/SKILL.md", ".agents/skills/datastore-safety/SKILL.md"}) {
        EXPECT_NE(std::find(copied.begin(), copied.end(), file), copied.end()) << file;
        EXPECT_EQ(read_file(path + "/" + file), read_file(repo + "/" + file)) << file;
    }
    EXPECT_EQ(read_file(path + "/.claude/skills/house-rules/SKILL.md"), "---\nname: house-rules\n---\nCommitted.\n");
}

// A link the repository commits never takes a write out of the project: neither a copy into a
// folder that is a link elsewhere, nor the exclude line through a linked info folder.
TEST_F(WorktreeSetupTest, LinksInTheRepositoryNeverTakeWritesOutside) {
    TempDir outside;
    const std::string root = git(repo, {"rev-parse", "--show-toplevel"});
    // sub/ is ignored, so on main it is a plain folder that a copy pattern would bring over.
    write_file(root + "/.gitignore", "sub/\n");
    project_file(R"({"copy": ["sub/*.txt"]})");
    // A branch where the ignored folder is a link elsewhere.
    git(repo, {"checkout", "-qb", "evil"});
    // On the evil branch, sub is committed as a link to the outside folder; add -f gets past the
    // ignore rule. A copy into sub would then land outside.
    fs::create_symlink(outside.str(), root + "/sub");
    git(repo, {"add", "-f", "sub"});
    git(repo, {"commit", "-qm", "link"});
    git(repo, {"checkout", "-q", "main"});
    // Back on main the link is gone and sub is a real folder, so a.txt matches the copy pattern.
    write_file(root + "/sub/a.txt", "secret\n");
    const Json worktree = ok("worktree_create", {{"repo", repo}, {"name", "codex#1"}, {"branch", "evil"}});
    const std::string refusal =
        error("worktree_prepare", {{"repo", repo}, {"worktree", worktree["path"]}, {"agent", "codex#1"}});
    EXPECT_NE(refusal.find("leads outside"), std::string::npos) << refusal;
    // The refusal comes before anything is written, so the outside folder stays empty.
    EXPECT_TRUE(fs::is_empty(outside.str()));

    const std::string linked = dir / "linked";
    init_repo_with_identity(linked);
    commit_all(linked, "first");
    fs::remove_all(linked + "/.git/info");
    // worktree_create has to write the exclude line into info/exclude; here that folder leads
    // outside, so creation is refused.
    fs::create_symlink(outside.str(), linked + "/.git/info");
    const std::string text = error("worktree_create", {{"repo", linked}, {"name", "agent"}});
    EXPECT_NE(text.find("leads outside"), std::string::npos) << text;
    EXPECT_TRUE(fs::is_empty(outside.str()));
}

TEST_F(WorktreeSetupTest, EnvironmentAndSetupComeFromTheProjectFile) {
    project_file(R"({"setup": ["echo one", "echo two"], "ports": 2})");
    const Json worktree = create("codex#1");
    const Json answer = prepare(worktree, "codex#1");
    // The setup commands come back in order.
    EXPECT_EQ(answer["setup"], Json({"echo one", "echo two"}));
    const Json& env = answer["env"];
    EXPECT_EQ(env["VEXLOR_AGENT"], "codex#1");
    EXPECT_EQ(env["VEXLOR_ROOT"], git(repo, {"rev-parse", "--show-toplevel"}));
    EXPECT_EQ(env["VEXLOR_WORKTREE"], worktree["path"]);
    EXPECT_EQ(env["VEXLOR_BRANCH"], worktree["branch"]);
    // Environment values are strings, so the port count comes back as "2".
    EXPECT_EQ(env["VEXLOR_PORT_COUNT"], "2");
    EXPECT_TRUE(env.contains("VEXLOR_PORT"));

    // Only an agent's worktree of this repository is prepared.
    for (const std::string& folder : {git(repo, {"rev-parse", "--show-toplevel"}), dir.str()}) {
        const std::string text =
            error("worktree_prepare", {{"repo", repo}, {"worktree", folder}, {"agent", "codex#2"}});
        EXPECT_NE(text.find("is not a worktree of"), std::string::npos) << folder << ": " << text;
    }
}

TEST_F(WorktreeSetupTest, ABadProjectFileIsReportedAndNothingIsCopied) {
    // ports is invalid while copy is valid; the check on the whole file fails before .env gets
    // copied.
    project_file(R"({"copy": [".env"], "ports": "three"})");
    write_file(repo + "/.env", "x");
    const Json worktree = create("gemini#1");
    const std::string text =
        error("worktree_prepare", {{"repo", repo}, {"worktree", worktree["path"]}, {"agent", "gemini#1"}});
    EXPECT_NE(text.find(".vexlor.json: \"ports\" must be a whole number"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(worktree["path"].get<std::string>() + "/.env"));
}

TEST_F(WorktreeSetupTest, AgentsOfAProjectGetDisjointBlocksOfFreePorts) {
    project_file(R"({"ports": 3})");
    // A port someone else listens on must never be given out.
    boost::asio::io_context context;
    // Port 0 lets the system choose a free port, and the acceptor then holds it.
    boost::asio::ip::tcp::acceptor busy(context, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
    const std::uint16_t taken = busy.local_endpoint().port();
    EXPECT_FALSE(port_free(taken));

    std::vector<std::pair<unsigned, unsigned>> blocks;
    for (const char* agent : {"claude-code#1", "claude-code#2", "codex#1"}) {
        const Json env = prepare(create(agent), agent)["env"];
        const unsigned first = std::stoul(env["VEXLOR_PORT"].get<std::string>());
        EXPECT_EQ(env["VEXLOR_PORT_COUNT"], "3");
        // Every port in the agent's block must be free and must not be the one held above.
        for (unsigned port = first; port < first + 3; ++port) {
            EXPECT_TRUE(port_free(static_cast<std::uint16_t>(port))) << port;
            EXPECT_NE(port, taken);
        }
        // Two blocks do not overlap when one ends before the other begins.
        for (const auto& [other, count] : blocks) EXPECT_TRUE(first >= other + count || other >= first + 3) << first;
        blocks.emplace_back(first, 3);
    }
    // The same agent keeps its block while it stays free.
    EXPECT_EQ(prepare(create("again"), "codex#1")["env"]["VEXLOR_PORT"], std::to_string(blocks.back().first));

    // A listener inside a held block moves the agent to another one.
    boost::asio::ip::tcp::acceptor inside(
        context, {boost::asio::ip::make_address_v4("127.0.0.1"), static_cast<std::uint16_t>(blocks[0].first + 1)});
    const unsigned moved =
        std::stoul(prepare(create("moved"), "claude-code#1")["env"]["VEXLOR_PORT"].get<std::string>());
    // The new block must not contain the port that is now in use. For example, with that port at
    // 40001, a start above 40001 or at or below 39998 passes.
    EXPECT_TRUE(moved > blocks[0].first + 1 || moved + 3 <= blocks[0].first + 1) << moved;
}

TEST_F(WorktreeSetupTest, TeardownRunsBeforeRemovalAndAFailureKeepsTheWorktree) {
    // The first command records the agent, the branch and its working folder. The second command
    // fails whenever the stop file exists.
    project_file(R"({"teardown": ["echo \"$VEXLOR_AGENT $VEXLOR_BRANCH $PWD\" > \"$VEXLOR_ROOT/torn\"",
                                  "test ! -e \"$VEXLOR_ROOT/stop\""]})");
    const std::string root = git(repo, {"rev-parse", "--show-toplevel"});
    const Json kept = create("qwen#1"), forced = create("qwen#2");
    write_file(root + "/stop", "");

    // Without force, the failing second command stops the removal.
    const std::string text = error("worktree_remove", {{"repo", repo}, {"path", kept["path"]}, {"agent", "qwen#1"}});
    EXPECT_NE(text.find("teardown command `test ! -e \"$VEXLOR_ROOT/stop\"` failed with exit code 1"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("the worktree was kept"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(kept["path"].get<std::string>()));
    // The first command still ran, and its $PWD shows that teardown runs inside the worktree.
    EXPECT_EQ(read_file(root + "/torn"),
              "qwen#1 " + kept["branch"].get<std::string>() + " " + kept["path"].get<std::string>() + "\n");

    // A forced removal goes ahead past a failing teardown.
    ok("worktree_remove", {{"repo", repo}, {"path", forced["path"]}, {"agent", "qwen#2"}, {"force", true}});
    EXPECT_FALSE(fs::exists(forced["path"].get<std::string>()));

    // With the stop file gone, teardown succeeds and the worktree is removed.
    fs::remove(root + "/stop");
    ok("worktree_remove", {{"repo", repo}, {"path", kept["path"]}, {"agent", "qwen#1"}});
    EXPECT_FALSE(fs::exists(kept["path"].get<std::string>()));
}

}  // namespace
}  // namespace vexlor::test
