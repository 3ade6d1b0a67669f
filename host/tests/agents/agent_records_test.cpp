/*
 * Checks launch planning and fresh session ids directly, then drives the host's agent commands end
 * to end through a HostCore whose config, state, Codex and Gemini homes all point into a temporary
 * folder. The fixture's call sends each command through the core's command table on the test loop,
 * and restart throws the core away and builds a new one, so a test can check what a later host
 * finds on disk. Records are saved, launched, listed, forgotten and measured in the order a page
 * would use them.
 */
#include "agents/agent_records.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "agents/launch_forms.hpp"
#include "app/host_core.hpp"
#include "bridge/command_table.hpp"
#include "support/temp_dir.hpp"
#include "support/test_loop.hpp"

namespace vexlor {
namespace {

// Each case gives the recorded session (known), whether a resume is asked for, and the arguments
// and resumed flag the plan must produce.
TEST(LaunchPlan, FirstStartAndResumePerProgram) {
    struct Case {
        std::string provider, known;
        bool resume;
        std::vector<std::string> args;  // "<new>" stands for a fresh id the plan reports
        bool resumed;
    };
    const std::string id = "3f2b8c1e-0c55-4e0b-9a53-5d1f7f0c2a11";
    // Claude and Gemini get --session-id on a fresh start, Codex gets no arguments, and
    // antigravity gets none even with a known id and a resume asked for.
    const Case cases[] = {
        {"claude", "", false, {"--session-id", "<new>"}, false},
        {"claude", id, true, {"--resume", id}, true},
        // A fresh start asked for: a new conversation even though an old one is known.
        {"claude", id, false, {"--session-id", "<new>"}, false},
        // Nothing known to resume: start anew rather than pick some other conversation.
        {"claude", "", true, {"--session-id", "<new>"}, false},
        // A damaged record must not put an option on the command line.
        {"claude", "--dangerously-skip-permissions", true, {"--session-id", "<new>"}, false},
        {"claude", "a b", true, {"--session-id", "<new>"}, false},
        {"gemini", "", false, {"--session-id", "<new>"}, false},
        {"gemini", id, true, {"--resume", id}, true},
        {"codex", "", false, {}, false},
        {"codex",
         "019a9776-0a34-7842-8627-112b63d66e90",
         true,
         {"resume", "019a9776-0a34-7842-8627-112b63d66e90"},
         true},
        {"codex", "", true, {}, false},
        {"antigravity", id, true, {}, false},
    };
    for (const Case& c : cases) {
        const LaunchPlan plan = plan_launch(c.provider, c.known, c.resume);
        SCOPED_TRACE(c.provider + " known=" + c.known);
        // Asserted rather than expected, so that the loop below never indexes past the end of
        // plan.args.
        ASSERT_EQ(plan.args.size(), c.args.size());
        for (std::size_t i = 0; i < c.args.size(); ++i) {
            // A fresh id cannot be written into the table, so the placeholder instead requires
            // that the argument equals the session the plan reports, differs from the known one
            // and passes plausible_session_id.
            if (c.args[i] == "<new>") {
                EXPECT_EQ(plan.args[i], plan.session);
                EXPECT_NE(plan.session, c.known);
                EXPECT_TRUE(plausible_session_id(plan.session));
            } else {
                EXPECT_EQ(plan.args[i], c.args[i]);
            }
        }
        EXPECT_EQ(plan.resumed, c.resumed);
    }
}

// Two ids from one run must differ; the first must have the version-4 UUID layout: 36 characters,
// '4' at index 14, one of 8, 9, a or b at index 19, and dashes at 8, 13, 18 and 23.
TEST(LaunchPlan, NewIdsAreVersionFourUuidsAndDiffer) {
    const std::string a = new_session_uuid(), b = new_session_uuid();
    EXPECT_NE(a, b);
    ASSERT_EQ(a.size(), 36u);
    EXPECT_EQ(a[14], '4');
    EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos) << a;
    for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(a[i], '-');
}

class AgentCommands : public ::testing::Test, protected test::CommandCalls {
protected:
    // The variables are set before the core is made, so every path the host derives from them
    // falls inside home.
    AgentCommands() {
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
        ::setenv("CODEX_HOME", (home / "codex").c_str(), 1);
        ::setenv("GEMINI_CLI_HOME", (home / "gemini-home").c_str(), 1);
        // Only now, so that the host's files land in the test's folders.
        core = std::make_unique<HostCore>(loop, sink);
    }
    ~AgentCommands() override {
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_STATE_HOME");
        ::unsetenv("CODEX_HOME");
        ::unsetenv("GEMINI_CLI_HOME");
    }
    // Every command call goes through the current core, so after restart it reaches the new one.
    Outcome call(const std::string& name, const Json& args) override {
        return test::call_command(core->commands(), loop, name, args);
    }
    // The old core goes first, so only one HostCore exists at a time and the new one starts from
    // what the old one left behind.
    void restart() {
        core.reset();
        core = std::make_unique<HostCore>(loop, sink);
    }

    // Declaration order matters: home, loop and sink outlive core, which is destroyed first and
    // refers to loop and sink.
    test::TempDir home;
    test::TestLoop loop;
    test::RecordingSink sink{loop};
    std::unique_ptr<HostCore> core;
};

TEST_F(AgentCommands, RecordsAndTheSessionIdOutliveTheHost) {
    const Json agent = {{"id", "a1"},
                        {"provider", "claude"},
                        {"label", "Lighting"},
                        {"assignment", "ui"},
                        {"folder", "/p/.wt/a1"},
                        {"worktree", "/p/.wt/a1"},
                        {"branch", "agent/a1"},
                        {"status", "working"},
                        {"summary", "fixing lamps"},
                        {"env", {{"VEXLOR_PORT", "20000"}, {"VEXLOR_PORT_COUNT", "3"}}}};
    ok("agents_save", {{"project", "/p"}, {"agent", agent}});
    // A first launch without resume gives Claude a fresh id: args are "--session-id" and that id.
    const Json first = ok("agent_launch", {{"project", "/p"}, {"id", "a1"}});
    ASSERT_EQ(first["args"].size(), 2u);
    EXPECT_EQ(first["args"][0], "--session-id");
    const std::string session = first["session"];

    // The page saving the agent again must not drop the host's session id.
    Json later = agent;
    later["status"] = "idle";
    // A session sent by the page is ignored; the listed session after restart is still the one the
    // launch chose.
    later["session"] = "forged";
    ok("agents_save", {{"project", "/p"}, {"agent", later}});

    restart();
    const Json listed = ok("agents_list", {{"project", "/p"}});
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["label"], "Lighting");
    EXPECT_EQ(listed[0]["branch"], "agent/a1");
    EXPECT_EQ(listed[0]["status"], "idle");
    EXPECT_EQ(listed[0]["session"], session);
    // A resume starts the program with the variables its first start had.
    EXPECT_EQ(listed[0]["env"], agent["env"]);
    // Records are kept per project folder.
    EXPECT_TRUE(ok("agents_list", {{"project", "/other"}}).empty());

    // Resuming reuses the stored session: args become "--resume" and that id, with resumed true.
    const Json resumed = ok("agent_launch", {{"project", "/p"}, {"id", "a1"}, {"resume", true}});
    EXPECT_EQ(resumed["args"], Json::array({"--resume", session}));
    EXPECT_TRUE(resumed["resumed"].get<bool>());

    ok("agent_forget", {{"project", "/p"}, {"id", "a1"}});
    // After agent_forget, a new host lists nothing for the project.
    restart();
    EXPECT_TRUE(ok("agents_list", {{"project", "/p"}}).empty());
}

TEST_F(AgentCommands, ChangingTheProviderDropsTheOldSession) {
    ok("agents_save", {{"project", "/p"}, {"agent", {{"id", "a1"}, {"provider", "claude"}}}});
    ok("agent_launch", {{"project", "/p"}, {"id", "a1"}});
    ok("agents_save", {{"project", "/p"}, {"agent", {{"id", "a1"}, {"provider", "gemini"}}}});
    // The Claude session is dropped on the switch to Gemini, so the record has no session key at
    // all.
    EXPECT_FALSE(ok("agents_list", {{"project", "/p"}})[0].contains("session"));
}

TEST_F(AgentCommands, BadRecordsAreRefusedAndStoreNothing) {
    struct Case {
        Json args;
        std::string error;
    };
    const Case cases[] = {
        {{{"project", "/p"}, {"agent", {{"provider", "claude"}}}}, "an agent record needs an id"},
        {{{"project", "/p"}, {"agent", {{"id", "a"}}}}, "an agent record needs a provider"},
        {{{"project", "/p"}, {"agent", {{"id", "a"}, {"provider", "claude"}, {"label", 3}}}},
         "agent field \"label\" must be text, not integer `3`"},
        {{{"project", "/p"}, {"agent", "a"}}, "an agent record must be an object"},
        {{{"project", "/p"}, {"agent", {{"id", "a"}, {"provider", "claude"}, {"env", {{"A=B", "c"}}}}}},
         "agent field \"env\" must map variable names to texts"},
        {{{"project", "/p"}, {"agent", {{"id", "a"}, {"provider", "claude"}, {"env", {{"A", 1}}}}}},
         "agent field \"env\" must map variable names to texts"},
        {{{"project", ""}, {"agent", {{"id", "a"}, {"provider", "claude"}}}},
         "an agent record needs its project folder"},
    };
    // Each refusal names its reason; the empty list below shows that no refused record was stored.
    for (const Case& c : cases) EXPECT_EQ(error("agents_save", c.args), c.error) << c.args.dump();
    EXPECT_TRUE(ok("agents_list", {{"project", "/p"}}).empty());
    // Launching an id that was never saved is refused with the id and the project in the message.
    EXPECT_EQ(error("agent_launch", {{"project", "/p"}, {"id", "nobody"}}), "no agent nobody in /p");
}

TEST_F(AgentCommands, CodexIsResumedWithTheSessionItRecordedForTheFolder) {
    ok("agents_save", {{"project", "/p"}, {"agent", {{"id", "c1"}, {"provider", "codex"}, {"folder", "/p"}}}});
    const Json first = ok("agent_launch", {{"project", "/p"}, {"id", "c1"}});
    // Codex is started with no session id, so the host must find the session from Codex's own
    // files.
    EXPECT_TRUE(first["args"].empty());
    // What Codex wrote after that start: one session in another folder, one here, one older.
    const auto write = [&](const std::string& name, const std::string& id, const std::string& cwd,
                           const std::string& at) {
        std::filesystem::create_directories(home / "codex/sessions/2099/01/02");
        test::write_file(
            home / ("codex/sessions/2099/01/02/" + name),
            Json{
                {"timestamp", at}, {"type", "session_meta"}, {"payload", {{"id", id}, {"timestamp", at}, {"cwd", cwd}}}}
                    .dump() +
                "\n");
    };
    // Three candidates: aaa belongs to another folder and old is older, so only bbb matches /p
    // with the latest timestamp.
    write("rollout-2099-01-02T00-00-00-aaa.jsonl", "aaa", "/elsewhere", "2099-01-02T00:00:00.000Z");
    write("rollout-2099-01-02T00-00-01-bbb.jsonl", "bbb", "/p", "2099-01-02T00:00:01.000Z");
    write("rollout-2000-01-02T00-00-01-old.jsonl", "old", "/p", "2000-01-02T00:00:01.000Z");
    // A new core, so the session is found from the written files and not from anything the first
    // core held.
    restart();
    const Json resumed = ok("agent_launch", {{"project", "/p"}, {"id", "c1"}, {"resume", true}});
    EXPECT_EQ(resumed["args"], Json::array({"resume", "bbb"}));
}

// The host starts Gemini CLI with the session id it chose; the figures come from the session file
// that Gemini CLI keeps under that id, as it grows.
TEST_F(AgentCommands, GeminiUsageComesFromTheSessionTheHostStarted) {
    ok("agents_save", {{"project", "/p"}, {"agent", {{"id", "g1"}, {"provider", "gemini"}, {"folder", "/p"}}}});
    // The id the host chose for Gemini; the session file name below carries its first 8
    // characters.
    const std::string session = ok("agent_launch", {{"project", "/p"}, {"id", "g1"}})["session"];
    ASSERT_EQ(session.size(), 36u);
    // Before Gemini has written anything, usage is an empty object rather than a zero entry.
    EXPECT_EQ(ok("agent_usage", {{"project", "/p"}}), Json::object());  // nothing written yet

    const std::string chats = home / "gemini-home/.gemini/tmp/p/chats";
    std::filesystem::create_directories(chats);
    const std::string file = chats + "/session-2099-01-02T00-00-" + session.substr(0, 8) + ".jsonl";
    const auto answer = [](const std::string& id, int input, int output) {
        return Json{{"id", id},
                    {"type", "gemini"},
                    {"content", "ok"},
                    {"tokens",
                     {{"input", input},
                      {"output", output},
                      {"cached", 0},
                      {"thoughts", 0},
                      {"tool", 0},
                      {"total", input + output}}}}
                   .dump() +
               "\n";
    };
    // A header line, then one answer of 1000 input and 50 output: total 1050, and context_used is
    // that answer's input, 1000.
    test::write_file(file, Json{{"sessionId", session}, {"kind", "main"}}.dump() + "\n" + answer("m1", 1000, 50));
    Json usage = ok("agent_usage", {{"project", "/p"}});
    EXPECT_EQ(usage["g1"]["total"], 1050);
    EXPECT_EQ(usage["g1"]["context_used"], 1000);
    // Gemini CLI's records name no context window: the page shows "-".
    EXPECT_TRUE(usage["g1"]["context_window"].is_null());

    // Appending 1500 in and 70 out: total 1050 + 1570 = 2620, input 1000 + 1500 = 2500, and
    // context_used follows the latest answer, 1500.
    std::ofstream(file, std::ios::app) << answer("m2", 1500, 70);
    usage = ok("agent_usage", {{"project", "/p"}});
    EXPECT_EQ(usage["g1"]["total"], 2620);
    EXPECT_EQ(usage["g1"]["input"], 2500);
    EXPECT_EQ(usage["g1"]["context_used"], 1500);
}

}  // namespace
}  // namespace vexlor
