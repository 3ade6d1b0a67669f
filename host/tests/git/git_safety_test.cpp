/*
 * Checks that the host runs no program a repository names, through its git configuration, hooks,
 * attributes or project file, until the user has trusted that repository, and that the answer is
 * kept. PrivateEnvironment points HOME, the XDG folders and git's global configuration at the
 * test's own home before HostCore is built. Members are initialised in declaration order: home,
 * dir, environment, markers, loop, sink, core. Each marker program is a shell script that touches
 * a file named after itself in markers, so ran() tells which programs ran.
 */
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "git/git_safety.hpp"
#include "support/temp_repo.hpp"

namespace vexlor::test {
namespace {

// A home, git configuration and host state of the test's own, in place before the host starts:
// answers about repositories are written into the host's state.
struct PrivateEnvironment {
    explicit PrivateEnvironment(const TempDir& home) {
        ::setenv("HOME", home.str().c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("GIT_CONFIG_GLOBAL", (home / ".gitconfig").c_str(), 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        // Inherited repository variables are removed so each git run goes by its own working
        // folder.
        for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_COMMON_DIR"}) ::unsetenv(name);
        // The global configuration starts as an empty file; single tests write their own into it.
        write_file(home / ".gitconfig", "");
    }
};

// A repository whose own configuration names a file-system monitor, a clean and smudge filter
// (for *.lua) and whose hooks folder holds the hooks worktrees and commits run: each program
// leaves a marker file named after itself when it runs.
class GitSafetyTest : public ::testing::Test, public CommandCalls {
protected:
    // Routes ok and error from CommandCalls through this fixture's core and loop, with a 60-second
    // limit per call.
    Outcome call(const std::string& name, const Json& args) override {
        return call_command(core.commands(), loop, name, args, std::chrono::seconds(60));
    }

    std::string program(const std::string& name, const std::string& body = {}) {
        const std::string path = dir / ("programs/" + name);
        // The script touches its marker first and then runs body. With an empty body, its exit
        // status is that of touch.
        write_file(path, "#!/bin/sh\ntouch '" + markers + "/" + name + "'\n" + body, 0755);
        return path;
    }

    void arm(const std::string& repo, const std::string& filter = "mark") {
        // The clean and smudge filters pass content through cat, so files keep their bytes.
        git(repo, {"config", "core.fsmonitor", program("fsmonitor", "exit 1\n")});
        git(repo, {"config", "filter." + filter + ".clean", program("clean", "cat\n")});
        git(repo, {"config", "filter." + filter + ".smudge", program("smudge", "cat\n")});
        for (const char* hook :
             {"post-checkout", "post-index-change", "reference-transaction", "pre-commit", "post-commit"})
            write_file(repo + "/.git/hooks/" + hook, read_file(program(hook)), 0755);
    }

    // A committed repository, armed after its first commit; a.lua is then changed without a new
    // size or time stamp git could go by alone, so a status must look at its content.
    std::string armed_repo(const std::string& name, const std::string& filter = "mark") {
        const std::string repo = dir / name;
        init_repo_with_identity(repo);
        write_file(repo + "/.gitattributes", "*.lua filter=" + filter + "\n");
        write_file(repo + "/a.lua", "print(1)\n");
        write_file(repo + "/b.lua", "print(2)\n");
        commit_all(repo, "first");
        // Arming only after the first commit keeps that commit from leaving markers.
        arm(repo, filter);
        write_file(repo + "/a.lua", "print(3)\n");
        return repo;
    }

    std::vector<std::string> ran() const {
        std::vector<std::string> names;
        // Before any marker exists, the folder may be missing, which answers an empty list. The
        // names are sorted so comparisons do not depend on directory order.
        if (!fs::exists(markers)) return names;
        for (const auto& entry : fs::directory_iterator(markers)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir home;
    TempDir dir;
    PrivateEnvironment environment{home};
    // The folder is created inside dir, so this initialiser relies on dir being declared above it.
    const std::string markers = [this] {
        fs::create_directories(dir / "markers");
        return std::string(dir / "markers");
    }();
    TestLoop loop;
    RecordingSink sink{loop};
    HostCore core{loop, sink};
};

using Names = std::vector<std::string>;

TEST_F(GitSafetyTest, TheFixturesProgramsRunUnderPlainGit) {
    const std::string repo = armed_repo("plain");
    // Plain git does run the fsmonitor and clean programs. Without this, an empty ran() elsewhere
    // would prove nothing.
    git(repo, {"status", "--porcelain"});
    const Names names = ran();
    EXPECT_NE(std::find(names.begin(), names.end(), "fsmonitor"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "clean"), names.end());
}

TEST_F(GitSafetyTest, OpeningAndPollingRunsNothingAndStillSeesTheChange) {
    // A filter name holding a dot gives keys like filter.dotted.name.clean, which must be caught
    // as well.
    for (const char* filter : {"mark", "dotted.name"}) {
        const std::string repo = armed_repo(std::string("open-") + filter, filter);
        const std::string head = git(repo, {"rev-parse", "HEAD"});
        const Json status = ok("git_repo_status", {{"path", repo}});
        EXPECT_EQ(status["has_commits"], true);
        // Both polls must still see a.lua as changed, one line added and one removed, without
        // running the filter or monitor.
        for (int poll = 0; poll < 2; ++poll) {
            const Json statuses = ok("git_file_statuses", {{"path", repo}});
            ASSERT_EQ(statuses.size(), 1u) << statuses.dump();
            EXPECT_EQ(statuses[0]["path"], repo + "/a.lua");
            const Json changes = ok("worktree_changes", {{"path", repo}, {"base", head}});
            EXPECT_EQ(changes["added"], 1);
            EXPECT_EQ(changes["removed"], 1);
        }
        ok("git_review", {{"path", repo}, {"base", "main"}});
        ok("git_trust_check", {{"path", repo}});
        // Neither the review nor the trust check may run anything.
        EXPECT_EQ(ran(), Names{}) << filter;
    }
}

TEST_F(GitSafetyTest, CreatingAWorktreeAsksFirstAndFollowsTheAnswer) {
    struct Case {
        const char* name;
        std::optional<bool> trusted;
        Names expected;
    };
    const Case cases[] = {
        {"unanswered", std::nullopt, {}},
        {"refused", false, {}},
        {"trusted", true, {"post-checkout", "reference-transaction", "smudge"}},
    };
    for (const Case& c : cases) {
        const std::string repo = armed_repo(c.name);
        // Markers from the previous case's repository are cleared.
        fs::remove_all(markers);
        fs::create_directories(markers);

        const Json asked = ok("git_trust_check", {{"path", repo}});
        EXPECT_EQ(asked["trusted"], nullptr);
        const std::string question = asked["question"];
        // rfind with position 0 checks that the question starts with this text.
        EXPECT_EQ(question.rfind("This repository runs programs when git works in it: ", 0), 0u) << question;
        for (const char* named : {"core.fsmonitor: ", "filter.mark.clean: ", "post-checkout hook", "pre-commit hook"})
            EXPECT_NE(question.find(named), std::string::npos) << named << " in " << question;

        // Tests whether an answer was given, not its value: the refused case also creates the
        // worktree, with a.lua present but no program run.
        if (c.trusted) {
            const Json answered = ok("git_trust_set", {{"path", repo}, {"trusted", *c.trusted}});
            EXPECT_EQ(answered["trusted"], *c.trusted);
            const Json created = ok("worktree_create", {{"repo", repo}, {"name", "agent"}});
            EXPECT_TRUE(fs::exists(std::string(created["path"]) + "/a.lua")) << c.name;
        } else {
            const std::string refusal = error("worktree_create", {{"repo", repo}, {"name", "agent"}});
            EXPECT_NE(refusal.find("has not asked yet whether to run this repository's programs"), std::string::npos)
                << refusal;
            EXPECT_FALSE(fs::exists(repo + "/.vexlor/worktrees/agent"));
        }
        const Names names = ran();
        for (const auto& name : c.expected)
            EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << c.name << " did not run " << name;
        // For trusted, the named programs must have run and others may too. An empty list means
        // nothing at all may have run.
        if (c.expected.empty()) {
            EXPECT_EQ(names, Names{}) << c.name;
        }
    }
}

TEST_F(GitSafetyTest, TheAnswerIsKeptPerRepositoryAcrossRestarts) {
    const std::string first = armed_repo("first");
    const std::string second = armed_repo("second");
    ok("git_trust_set", {{"path", first}, {"trusted", false}});
    // Its agent worktrees share the answer.
    const Json created = ok("worktree_create", {{"repo", first}, {"name", "agent"}});
    EXPECT_EQ(ok("git_trust_check", {{"path", created["path"]}})["trusted"], false);

    TestLoop other_loop;
    RecordingSink other_sink{other_loop};
    // A second core on its own loop, in the same environment, reads back the stored answers: false
    // for first and none for second.
    HostCore restarted{other_loop, other_sink};
    auto check = [&](const std::string& repo) {
        return call_command(restarted.commands(), other_loop, "git_trust_check", {{"path", repo}}).value["trusted"];
    };
    EXPECT_EQ(check(first), false);
    EXPECT_EQ(check(second), nullptr);
    // Creating the worktree under a refusal ran nothing either.
    EXPECT_EQ(ran(), Names{});
}

TEST_F(GitSafetyTest, TheFirstCommitAsksTooAndRefusedRunsNoHook) {
    const std::string repo = dir / "fresh";
    init_repo_with_identity(repo);
    arm(repo);
    // Making the first commit is refused before any answer. rev-list --all being empty shows no
    // commit was made.
    EXPECT_NE(error("git_init_repo", {{"path", repo}}).find("has not asked yet"), std::string::npos);
    EXPECT_EQ(git(repo, {"rev-list", "--all"}), "");

    ok("git_trust_set", {{"path", repo}, {"trusted", false}});
    // After a refusal, the commit is made, still without any hook running.
    EXPECT_EQ(ok("git_init_repo", {{"path", repo}})["has_commits"], true);
    EXPECT_EQ(ran(), Names{});
}

TEST_F(GitSafetyTest, ARepositoryThatNamesNoProgramsIsNotAskedAbout) {
    const std::string repo = dir / "quiet";
    init_repo_with_identity(repo);
    // Samples, a hook git could not execute, and the user's own filter are not the repository's.
    write_file(repo + "/.git/hooks/pre-commit.sample", "#!/bin/sh\n", 0755);
    // This hook is not executable (0644), so git could not run it.
    write_file(repo + "/.git/hooks/post-checkout", "#!/bin/sh\n", 0644);
    write_file(home / ".gitconfig", "[filter \"lfs\"]\n\tclean = git-lfs clean -- %f\n");
    // fsmonitor set to "false" names no program.
    git(repo, {"config", "core.fsmonitor", "false"});
    write_file(repo + "/a.lua", "print(1)\n");
    commit_all(repo, "first");
    const Json asked = ok("git_trust_check", {{"path", repo}});
    EXPECT_EQ(asked["programs"], Json::array());
    EXPECT_EQ(asked["question"], nullptr);
    ok("worktree_create", {{"repo", repo}, {"name", "agent"}});
    // A folder that is not a repository cannot be given an answer.
    EXPECT_NE(error("git_trust_set", {{"path", dir / "markers"}, {"trusted", true}}).find("not a git repository"),
              std::string::npos);
}

// Each program a repository can name, against the act that would start it: it leaves its marker
// only once the user trusted the repository, and a refused run still does the act where it can.
// Diffs for review are of the files' own bytes, trusted or not: their programs never run.
TEST_F(GitSafetyTest, EveryProgramTheRepositoryNamesRunsOnlyWhenTrusted) {
    struct Case {
        const char* program;
        // Case fields describe what to put in place: git config pairs, a .gitattributes text, an
        // optional hook, and the command to run.
        std::vector<std::string> config;  // key, value pairs; "{p}" is the marker program, "{bare}" a remote
        const char* attributes;           // .gitattributes, committed, or nothing
        const char* hook;                 // the marker program put in as this hook, or nothing
        const char* act;
        // False for the diff programs: they never run, trusted or not.
        bool runs_when_trusted = true;
    };
    const Case cases[] = {
        {"ssh-command",
         {"core.sshCommand", "{p}", "remote.origin.url", "ssh://127.0.0.1:1/x"},
         nullptr,
         nullptr,
         "git_push"},
        {"pre-push", {"remote.origin.url", "{bare}"}, nullptr, "pre-push", "git_push"},
        {"gpg-program", {"gpg.program", "{p}", "commit.gpgSign", "true"}, nullptr, nullptr, "git_commit"},
        {"pre-commit", {}, nullptr, "pre-commit", "git_commit"},
        {"commit-msg", {}, nullptr, "commit-msg", "git_commit"},
        {"textconv", {"diff.tc.textconv", "{p}"}, "*.txt diff=tc\n", nullptr, "git_file_diff", false},
        {"external-diff", {"diff.external", "{p}"}, nullptr, nullptr, "git_file_diff", false},
        {"textconv-review", {"diff.tc.textconv", "{p}"}, "*.txt diff=tc\n", nullptr, "git_review", false},
    };
    for (const bool trusted : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.program) + (trusted ? " trusted" : " refused"));
            // Each case, once refused and once trusted, gets its own repository so nothing carries
            // over.
            const std::string repo = dir / (std::string(c.program) + (trusted ? "-trusted" : "-refused"));
            init_repo_with_identity(repo);
            write_file(repo + "/a.txt", "one\n");
            if (c.attributes) write_file(repo + "/.gitattributes", c.attributes);
            commit_all(repo, "first");
            // The marker exits 1 after touching its file, so the program fails.
            const std::string marker = program(c.program, "exit 1\n");
            const std::string bare = repo + "-remote.git";
            // Each repository gets its own bare remote; only "{bare}" uses it.
            git(dir.path(), {"init", "-q", "--bare", bare});
            // Reads the config as key and value pairs, putting the marker program or the bare
            // remote in for their placeholders.
            for (std::size_t i = 0; i + 1 < c.config.size(); i += 2) {
                std::string value = c.config[i + 1];
                if (value == "{p}") value = marker;
                if (value == "{bare}") value = bare;
                git(repo, {"config", c.config[i], value});
            }
            if (c.hook) write_file(repo + "/.git/hooks/" + c.hook, read_file(marker), 0755);
            // Markers left by earlier cases are cleared.
            fs::remove_all(markers);
            fs::create_directories(markers);
            ok("git_trust_set", {{"path", repo}, {"trusted", trusted}});
            // Changing a.txt gives the commit, diff and review something to work on.
            write_file(repo + "/a.txt", "two\n");
            const std::string act = c.act;
            if (act == "git_commit")
                call(act, {{"path", repo}, {"message", "change"}});
            else if (act == "git_push")
                call(act, {{"path", repo}, {"remote", "origin"}, {"branch", "main"}});
            else if (act == "git_file_diff")
                ok(act, {{"path", repo}, {"base", "main"}, {"file", "a.txt"}});
            else
                ok(act, {{"path", repo}, {"base", "main"}});
            const Names names = ran();
            const bool ran_it = std::find(names.begin(), names.end(), c.program) != names.end();
            // The marker appears exactly when the repository was trusted and the program is one
            // that runs when trusted.
            EXPECT_EQ(ran_it, trusted && c.runs_when_trusted);
        }
    }
}

// What no act of the host's reaches here (a password question, an editor, a pager, a diff
// program) is put back all the same: to the user's own setting, or to none.
TEST_F(GitSafetyTest, ASafeRunPutsEveryProgramBackToTheUsersOwnOrNone) {
    const std::string repo = dir / "options";
    init_repo_with_identity(repo);
    // The user's own setting: credential helper "store" and editor "nano".
    write_file(home / ".gitconfig", "[credential]\n\thelper = store\n[core]\n\teditor = nano\n");
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, std::string>>{{"credential.helper", "!evil"},
                                                          {"credential.https://example.com.helper", "evil2"},
                                                          {"core.askPass", "evil"},
                                                          {"core.editor", "evil"},
                                                          {"core.pager", "evil"},
                                                          {"diff.external", "evil"},
                                                          {"diff.Tool.textconv", "evil"},
                                                          {"gpg.ssh.program", "evil"},
                                                          {"core.sshCommand", "evil"}})
        git(repo, {"config", key, value});
    // The options come as pairs. The second of each pair is the key=value setting collected here.
    const std::vector<std::string> options = safe_run_options(repo_programs(repo));
    std::vector<std::string> set;
    for (std::size_t i = 0; i + 1 < options.size(); i += 2) set.push_back(options[i + 1]);
    // Repository helpers are cleared with empty values. Editor, pager and ssh programs go back to
    // the user's value or a fixed default. Diff programs and askpass are emptied. Some keys come
    // back in lower case, while the subsection "Tool" keeps its case.
    for (const char* expected :
         {"credential.helper=", "credential.helper=store",
          "credential.https://example.com.helper=", "core.askpass=", "core.editor=nano", "core.pager=cat",
          "diff.external=", "diff.Tool.textconv=", "gpg.ssh.program=ssh-keygen", "core.sshcommand=ssh"})
        EXPECT_NE(std::find(set.begin(), set.end(), expected), set.end()) << expected;
    // The user's helper comes after the repository's are cleared.
    const auto cleared = std::find(set.begin(), set.end(), "credential.helper=");
    // git treats an empty credential.helper as clearing the helpers listed before it, so the
    // user's "store" must follow the empty value to stay in effect.
    EXPECT_LT(cleared, std::find(set.begin(), set.end(), "credential.helper=store"));
    // No setting may carry a value the repository set.
    for (const std::string& option : set) EXPECT_EQ(option.find("evil"), std::string::npos) << option;
}

// The project file's commands are the repository's programs too: one answer covers them, a
// change to them asks again, and setup, teardown and checks run only once trusted.
TEST_F(GitSafetyTest, ProjectFileCommandsNeedTheSameAnswer) {
    const std::string repo = dir / "project";
    init_repo_with_identity(repo);
    write_file(repo + "/.vexlor.json",
               R"({"setup": ["touch set-up"], "teardown": ["touch ../torn"], "checks": ["true"]})");
    commit_all(repo, "first");
    const Json asked = ok("git_trust_check", {{"path", repo}});
    // Each project-file command is listed as its kind, a colon and its text.
    EXPECT_EQ(asked["programs"], Json({"setup: touch set-up", "teardown: touch ../torn", "checks: true"}));
    EXPECT_NE(error("worktree_create", {{"repo", repo}, {"name", "agent"}}).find("has not asked yet"),
              std::string::npos);

    ok("git_trust_set", {{"path", repo}, {"trusted", false}});
    const Json created = ok("worktree_create", {{"repo", repo}, {"name", "agent"}});
    const std::string worktree = created["path"];
    const Json prepare_args = {{"repo", repo}, {"worktree", worktree}, {"agent", "agent"}};
    // Under a refusal, the worktree is created, but prepare hands out no setup and says why.
    const Json held = ok("worktree_prepare", prepare_args);
    EXPECT_EQ(held["setup"], Json::array());
    EXPECT_NE(std::string(held["held"]).find("setup commands were not run"), std::string::npos);
    EXPECT_NE(std::string(ok("checks_list", {{"root", repo}})[0]["problem"]).find("were not run"), std::string::npos);
    // Removing the worktree with its agent is refused and the worktree is kept, since teardown was
    // not run.
    EXPECT_NE(error("worktree_remove", {{"repo", repo}, {"path", worktree}, {"agent", "agent"}})
                  .find("the worktree was kept"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(worktree + "/../torn"));

    ok("git_trust_set", {{"path", repo}, {"trusted", true}});
    // Once trusted, prepare gives out the setup commands and checks_list names the check's
    // program.
    EXPECT_EQ(ok("worktree_prepare", prepare_args)["setup"], Json({"touch set-up"}));
    EXPECT_EQ(ok("checks_list", {{"root", repo}})[0]["program"], "true");
    // A changed file is asked about again, and until then its setup is not given out.
    write_file(repo + "/.vexlor.json", R"({"setup": ["touch other"], "teardown": ["touch ../torn"]})");
    // Changing the project file clears the stored answer to null.
    EXPECT_EQ(ok("git_trust_check", {{"path", repo}})["trusted"], nullptr);
    EXPECT_NE(error("worktree_prepare", prepare_args).find("has not asked yet"), std::string::npos);
    ok("git_trust_set", {{"path", repo}, {"trusted", true}});
    ok("worktree_remove", {{"repo", repo}, {"path", worktree}, {"agent", "agent"}});
    EXPECT_FALSE(fs::exists(worktree));
    // Teardown ran from inside the worktree, so "../torn" landed beside it in .vexlor/worktrees.
    EXPECT_TRUE(fs::exists(repo + "/.vexlor/worktrees/torn"));
}

TEST_F(GitSafetyTest, ARunPastTheTimeLimitIsStoppedAndNamed) {
    const std::string repo = armed_repo("slow");
    // The post-checkout hook sleeps 30 seconds, far past the 1-second limit set below.
    write_file(repo + "/.git/hooks/post-checkout", "#!/bin/sh\nsleep 30\n", 0755);
    ok("git_trust_set", {{"path", repo}, {"trusted", true}});
    ok("settings_set", {{"key", "git_timeout_seconds"}, {"value", 1}});
    const auto started = std::chrono::steady_clock::now();
    const std::string refusal = error("worktree_create", {{"repo", repo}, {"name", "agent"}});
    // The run is stopped well before the hook would finish.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    // The refusal names the git command that was run and the limit it did not finish within.
    EXPECT_NE(refusal.find("git --literal-pathspecs worktree add"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("did not finish within 1 s"), std::string::npos) << refusal;
}

}  // namespace
}  // namespace vexlor::test
