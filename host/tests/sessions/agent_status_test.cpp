#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "sessions/session_registry.hpp"
#include "support/temp_dir.hpp"

#include "sessions/session_fixture.hpp"

namespace vexlor::test {
namespace {

using namespace std::chrono_literals;

class AgentStatusTest : public SessionTest {
protected:
    // Whether the session's status events, in order, pass through these statuses.
    bool went_through(const std::string& id, const std::vector<std::string>& expected) {
        std::size_t next = 0;
        for (const Json& s : sink.statuses[id])
            if (next < expected.size() && s["status"] == expected[next]) ++next;
        return next == expected.size();
    }
    bool wait_status(const std::string& id, const std::string& status, std::chrono::milliseconds limit = 10s) {
        return wait_until([&] { return !sink.statuses[id].empty() && sink.statuses[id].back()["status"] == status; },
                          limit);
    }
    Json last(const std::string& id) { return sink.statuses[id].empty() ? Json() : sink.statuses[id].back(); }
};

// Each stand-in draws a prompt, takes a line, then shows its turn's end the way its kind of
// program does, and stays at its prompt.
TEST_F(AgentStatusTest, StandInsMoveThroughIdleWorkingAndTheirEnd) {
    struct Case {
        const char* id;
        std::string end;  // printed after the turn's work
        std::string status, reason, signal, summary;
    };
    const Case cases[] = {
        {"title",
         "printf '\\033]0;\xe2\xa0\x82 Sorting the parts\\007'; sleep 0.3; printf '\\033]0;\xe2\x9c\xb3 Claude "
         "Code\\007'",
         "idle", "", "title", "busy"},
        {"bell", "printf 'Pick a colour\\007'", "waiting", "", "bell", "Pick a colour"},
        {"osc9", "printf '\\033]9;Approve running make?\\007'", "waiting", "Approve running make?", "osc",
         "Approve running make?"},
        {"osc777", "printf '\\033]777;notify;Tool;Pick a branch\\033\\\\'", "waiting", "Pick a branch", "osc",
         "Pick a branch"},
        {"screen", "echo all done", "idle", "", "screen", "all done"},
    };
    for (const Case& c : cases) {
        dir.script(c.id, "printf 'ask> '; read x; echo busy; sleep 0.3; " + c.end + "; read y");
        spawn(c.id, c.id);
    }
    // Their first screens, then nothing: each waits at its prompt, asking nothing.
    for (const Case& c : cases) {
        ASSERT_TRUE(wait_status(c.id, "idle")) << c.id;
        EXPECT_EQ(last(c.id)["signal"], "screen") << c.id;
        EXPECT_EQ(last(c.id)["summary"], "ask>") << c.id;
    }
    for (const Case& c : cases) ASSERT_TRUE(call("pty_write", {{"id", c.id}, {"data", "go\r"}}).ok);
    for (const Case& c : cases) {
        EXPECT_TRUE(wait_until([&] { return went_through(c.id, {"idle", "working", c.status}); })) << c.id;
        ASSERT_TRUE(wait_until([&] {
            const Json l = last(c.id);
            return l["status"] == c.status && l["summary"] == c.summary;
        })) << c.id
            << " " << last(c.id).dump();
        const Json l = last(c.id);
        EXPECT_EQ(l["reason"], c.reason) << c.id;
        EXPECT_EQ(l["signal"], c.signal) << c.id;
        const Outcome asked = call("pty_summary", {{"id", c.id}});
        ASSERT_TRUE(asked.ok) << asked.error;
        EXPECT_EQ(asked.value, (Json{{"status", c.status}, {"reason", c.reason}, {"summary", c.summary}})) << c.id;
    }
}

TEST_F(AgentStatusTest, EndedSessionKeepsItsLastRealLine) {
    dir.script("failing",
               "printf 'Not available here.\\r\\nPlease visit\\033[14Ghttps://example.test/x\\r\\n\\r\\n'; exit 3");
    dir.script("fine", "echo finished well");
    spawn("failing", "failing");
    spawn("fine", "fine");
    ASSERT_TRUE(wait_exit("failing"));
    ASSERT_TRUE(wait_exit("fine"));
    // The pump may still be reading the last output when the exit arrives.
    const auto summary_of = [&](const std::string& id) { return call("pty_summary", {{"id", id}}).value; };
    EXPECT_TRUE(poll_until([&] {
        return summary_of("failing") ==
               Json{{"status", "error"}, {"reason", ""}, {"summary", "Please visit https://example.test/x"}};
    })) << summary_of("failing").dump();
    EXPECT_TRUE(poll_until([&] {
        return summary_of("fine") == Json{{"status", "completed"}, {"reason", ""}, {"summary", "finished well"}};
    })) << summary_of("fine").dump();
    EXPECT_EQ(call("pty_summary", {{"id", "never"}}).error, "no session never");
    // The id used again starts afresh.
    spawn("fine", "cat");
    EXPECT_EQ(summary_of("fine")["status"], "working");
    EXPECT_EQ(summary_of("fine")["summary"], "");
}

TEST_F(AgentStatusTest, SummaryChangesAreRateLimited) {
    // A counter redrawn every 10 ms for a second: about 100 screen changes.
    dir.script("counter", "i=0; while [ $i -lt 100 ]; do printf '\\rstep %d' $i; i=$((i+1)); sleep 0.01; done; read x");
    spawn("counter", "counter");
    ASSERT_TRUE(wait_output("counter", "step 99"));
    ASSERT_TRUE(wait_status("counter", "idle"));
    EXPECT_EQ(last("counter")["summary"], "step 99");
    // At most about 4 a second over the run, plus the change to idle.
    EXPECT_LE(sink.statuses["counter"].size(), 12u);
}

// Runs the hook commands of the settings file it was given, through a shell with the event's
// JSON on standard input, as Claude Code does, at the points of a turn where Claude Code runs them.
constexpr const char* stand_in_claude = R"(#!/usr/bin/env python3
import json, os, subprocess, sys
args = sys.argv[1:]
settings = json.load(open(args[args.index('--settings') + 1]))
def fire(event, env=None, **fields):
    payload = dict(session_id='abc-123', transcript_path='/tmp/t.jsonl', cwd=os.getcwd(), hook_event_name=event, **fields)
    for group in settings.get('hooks', {}).get(event, []):
        for hook in group['hooks']:
            subprocess.run(hook['command'], shell=True, input=json.dumps(payload).encode(), env=env, timeout=10)
fire('SessionStart', source='startup')
print('settings=' + args[args.index('--settings') + 1] + ';')
sys.stdout.write('> '); sys.stdout.flush()
input()
fire('UserPromptSubmit', prompt='fix it')
fire('PreToolUse', tool_name='Bash', tool_input={'command': 'make'})
fire('Notification', message='Claude needs your permission to use Bash', notification_type='permission_prompt')
print('Allow make?')
input()
# Someone without the session's secret, and someone claiming another session.
fire('Notification', env={**os.environ, 'VEXLOR_HOOK_TOKEN': 'guess'}, message='spoofed', notification_type='x')
fire('Notification', env={**os.environ, 'VEXLOR_SESSION': 'other'}, message='spoofed', notification_type='x')
fire('Stop', stop_hook_active=False, last_assistant_message='Done: 3 files changed.\nDetails follow.')
fire('Notification', message='Claude is waiting for your input', notification_type='idle_prompt')
input()
)";

TEST_F(AgentStatusTest, StandInClaudeReportsThroughItsHooks) {
    core->sessions().set_hook_program(VEXLOR_PROGRAM);
    write_file(dir / "claude", stand_in_claude, 0755);
    spawn("other", "cat");
    spawn("c", "claude");
    ASSERT_TRUE(wait_status("c", "idle"));  // its first screen, as no hook has said anything yet
    ASSERT_TRUE(call("pty_write", {{"id", "c"}, {"data", "fix it\r"}}).ok);
    ASSERT_TRUE(wait_until([&] { return last("c")["reason"] == "Claude needs your permission to use Bash"; }));
    EXPECT_EQ(last("c")["status"], "waiting");
    EXPECT_EQ(last("c")["signal"], "hook");
    EXPECT_TRUE(went_through("c", {"idle", "working", "waiting"}));
    ASSERT_TRUE(call("pty_write", {{"id", "c"}, {"data", "\r"}}).ok);
    ASSERT_TRUE(wait_until([&] { return last("c")["summary"] == "Done: 3 files changed."; }));
    EXPECT_EQ(last("c")["status"], "idle");
    EXPECT_EQ(last("c")["signal"], "hook");
    // Give the trailing notice time to arrive: it must change nothing.
    poll_until([] { return false; }, 500ms);
    EXPECT_EQ(last("c")["status"], "idle");
    for (const auto& id : {"c", "other"})
        for (const Json& s : sink.statuses[id]) EXPECT_NE(s["reason"], "spoofed") << id;
    // The settings file is in a folder of the host's own, only the user's, and goes with the session.
    const std::string& out = sink.output["c"];
    const std::size_t at = out.find("settings=") + 9;
    const std::string settings = out.substr(at, out.find(';', at) - at);
    struct stat folder {};
    ASSERT_EQ(::stat(settings.substr(0, settings.rfind('/')).c_str(), &folder), 0) << settings;
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(folder.st_uid, ::getuid());
    ASSERT_TRUE(call("pty_kill", {{"id", "c"}}).ok);
    ASSERT_TRUE(wait_exit("c"));
    EXPECT_TRUE(poll_until([&] { return ::access(settings.c_str(), F_OK) != 0; })) << settings;
}

// The real agent tools, hooks and all, run offline up to their first screen, with a home of their own.
// They change every week, so this runs only where someone installed them on purpose: VEXLOR_REAL_CLIS
// names the folder holding claude, codex and gemini (README: checking with the real agent CLIs).
TEST_F(AgentStatusTest, RealToolsAtTheirFirstScreenAreNotWorking) {
    const char* real = std::getenv("VEXLOR_REAL_CLIS");
    if (!real || !*real) GTEST_SKIP() << "VEXLOR_REAL_CLIS names no folder of real agent CLIs";
    const std::string bin = real;
    for (const char* tool : {"claude", "codex", "gemini"})
        if (::access((bin + "/" + tool).c_str(), X_OK) != 0) GTEST_SKIP() << tool << " is not installed in " << bin;
    PathOverride tools{bin + ":/usr/bin:/bin"};
    TempDir home;
    EnvOverride test_home{"HOME", home.path()};
    // A desktop session has no CI variables; under them Gemini CLI leaves its interactive screen and
    // ends asking for an API key.
    std::vector<std::string> ci_names;
    for (char** e = environ; *e; ++e) {
        const std::string name{*e, std::strcspn(*e, "=")};
        if (name == "CI" || name == "CONTINUOUS_INTEGRATION" || name == "BUILD_NUMBER" || name == "RUN_ID" ||
            name.rfind("CI_", 0) == 0)
            ci_names.push_back(name);
    }
    std::vector<std::unique_ptr<EnvOverride>> no_ci;
    for (const std::string& name : ci_names) no_ci.push_back(std::make_unique<EnvOverride>(name, std::nullopt));
    core->sessions().set_hook_program(VEXLOR_PROGRAM);
    spawn("claude", "claude", {}, 100, 30);
    spawn("codex", "codex", {}, 100, 30);
    spawn("gemini", "gemini", {}, 100, 30);
    // A loaded machine may take a while to draw their first screens; once drawn, they settle. Offline,
    // Claude Code may end at once (it cannot check the user's region): then it must say why.
    const auto summary_of = [&](const std::string& id) { return call("pty_summary", {{"id", id}}).value; };
    for (const char* id : {"claude", "codex", "gemini"}) {
        EXPECT_TRUE(
            wait_until([&] { return summary_of(id)["status"] != "working" && summary_of(id)["summary"] != ""; }, 30s))
            << id << " " << summary_of(id).dump();
    }
    poll_until([] { return false; }, 3s);
    for (const char* id : {"claude", "codex", "gemini"}) {
        const Json s = summary_of(id);
        EXPECT_NE(s["status"], "working") << id << " " << s.dump();
        EXPECT_NE(s["summary"], "") << id << " " << s.dump();
        std::cout << id << ": " << s.dump() << "\n";
    }
    // Codex at its sign-in menu and Gemini CLI at its folder-trust question both wait for the user.
    EXPECT_EQ(summary_of("codex")["status"], "waiting");
    EXPECT_EQ(summary_of("gemini")["status"], "waiting");
}

}  // namespace
}  // namespace vexlor::test
