/*
 * Tests the launch-time hook wiring and the hook reader. add_hooks takes a program path, its
 * arguments and a HookSetup, and returns a HookLaunch whose args, env, files and error are checked
 * for each agent kind. Claude gets a settings file, Gemini gets a merged defaults layer, Codex
 * gets notification flags, and any other program is untouched. The hook command itself is run
 * through sh to show it exits 0 and prints only what the agent expects. read_hook's table maps
 * each agent's event JSON to a status, message and agent session id.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sessions/agent_hooks.hpp"
#include "support/temp_dir.hpp"

namespace vexlor::test {
namespace {

// Parses with exceptions turned off, so a missing or broken file gives a value that fails the
// comparison instead of throwing out of the test.
Json read_json(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return Json::parse(s.str(), nullptr, false);
}

// Sets an environment variable for one scope, restoring what was there.
class EnvOverride {
public:
    // std::getenv's pointer may not survive the setenv below, so the old value is copied into a
    // string first.
    EnvOverride(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that was unset before is removed again rather than left set to an empty string.
    ~EnvOverride() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char* name_;
    std::optional<std::string> old_;
};

class AgentHooksTest : public ::testing::Test {
protected:
    HookSetup setup() const {
        // The program path holds a space, so the expected commands show it single-quoted; the
        // settings file goes into the fixture's own folder.
        return {"/opt/vex lor/vexlor", "/run/user/1/vexlor-x/hooks.sock", "s3cret", "t1", dir / "settings.json"};
    }
    TempDir dir;
    TempDir home;
    // Declared after home, so HOME points at a folder that exists, and it is restored before that
    // folder is destroyed.
    EnvOverride home_env{"HOME", home.path()};
};

TEST_F(AgentHooksTest, ClaudeGetsAnExtraSettingsFileFirst) {
    const HookLaunch l = add_hooks("/usr/local/bin/claude", {"--resume", "fix it"}, setup());
    EXPECT_EQ(l.error, "");
    // The settings option goes ahead of the user's own arguments, which follow unchanged.
    EXPECT_EQ(l.args, (std::vector<std::string>{"--settings", dir / "settings.json", "--resume", "fix it"}));
    EXPECT_EQ(l.env, (std::vector<std::string>{"VEXLOR_HOOK_SOCKET=/run/user/1/vexlor-x/hooks.sock",
                                               "VEXLOR_HOOK_TOKEN=s3cret", "VEXLOR_SESSION=t1"}));
    // files reports each file add_hooks wrote, here only the settings file.
    EXPECT_EQ(l.files, std::vector<std::string>{dir / "settings.json"});
    const Json settings = read_json(dir / "settings.json");
    for (const char* event : {"SessionStart", "UserPromptSubmit", "PreToolUse", "Stop", "Notification"})
        EXPECT_EQ(settings["hooks"][event][0]["hooks"][0],
                  (Json{{"type", "command"}, {"command", "'/opt/vex lor/vexlor' hook claude"}}))
            << event;
}

TEST_F(AgentHooksTest, GeminiDefaultsLayerKeepsWhatItReplaces) {
    const std::string system = dir / "system-defaults.json";
    write_file(system, R"({
      // comments are allowed in Gemini's settings
      "ui": {"theme": "Dracula"},
      "hooks": {"AfterAgent": [{"hooks": [{"type": "command", "command": "notify-send done"}]}]},
      "hooksConfig": {"notifications": true}
    })");
    // add_hooks reads the file this names (comments allowed), merges its own hooks in, and points
    // the variable at the new layer.
    EnvOverride defaults{"GEMINI_CLI_SYSTEM_DEFAULTS_PATH", system};
    const HookLaunch l = add_hooks("gemini", {}, setup());
    EXPECT_EQ(l.error, "");
    EXPECT_TRUE(l.args.empty());
    ASSERT_EQ(l.env.size(), 4u);
    // The three hook variables come first, so the redirected defaults path is the fourth entry.
    EXPECT_EQ(l.env[3], "GEMINI_CLI_SYSTEM_DEFAULTS_PATH=" + dir / "settings.json");
    const Json layer = read_json(dir / "settings.json");
    EXPECT_EQ(layer["ui"], (Json{{"theme", "Dracula"}}));
    EXPECT_EQ(layer["hooksConfig"]["notifications"], true);
    // The existing AfterAgent hook stays first and the host's hook is appended after it.
    ASSERT_EQ(layer["hooks"]["AfterAgent"].size(), 2u);
    EXPECT_EQ(layer["hooks"]["AfterAgent"][0]["hooks"][0]["command"], "notify-send done");
    EXPECT_EQ(layer["hooks"]["AfterAgent"][1]["hooks"][0]["command"], "'/opt/vex lor/vexlor' hook gemini");
    for (const char* event : {"SessionStart", "BeforeAgent", "Notification"})
        EXPECT_EQ(layer["hooks"][event].size(), 1u) << event;
}

TEST_F(AgentHooksTest, GeminiWithoutSystemDefaultsStillQuiet) {
    // The named defaults file does not exist, so the layer is built from nothing.
    EnvOverride defaults{"GEMINI_CLI_SYSTEM_DEFAULTS_PATH", dir / "none.json"};
    const HookLaunch l = add_hooks("gemini.cmd", {"-p", "x"}, setup());
    EXPECT_EQ(l.args, (std::vector<std::string>{"-p", "x"}));
    const Json layer = read_json(dir / "settings.json");
    // With no defaults to keep, Gemini's own notifications are switched off.
    EXPECT_EQ(layer["hooksConfig"]["notifications"], false);
    EXPECT_EQ(layer["hooks"]["BeforeAgent"].size(), 1u);
}

TEST_F(AgentHooksTest, CodexTellsItsTerminal) {
    // Codex gets no settings file or variables, only -c overrides ahead of its arguments that make
    // it report through OSC 9 escapes.
    const HookLaunch l = add_hooks("codex", {"resume", "--last"}, setup());
    EXPECT_EQ(l.args,
              (std::vector<std::string>{"-c", "tui.notifications=true", "-c", "tui.notification_method=\"osc9\"", "-c",
                                        "tui.notification_condition=\"always\"", "resume", "--last"}));
    EXPECT_TRUE(l.files.empty());
    EXPECT_TRUE(l.env.empty());
}

TEST_F(AgentHooksTest, OtherProgramsAreLeftAlone) {
    // Matching is on the whole program name, so a name that merely starts with claude is left
    // alone.
    for (const char* program : {"bash", "/usr/bin/claude-helper", "aider"}) {
        const HookLaunch l = add_hooks(program, {"-x"}, setup());
        EXPECT_EQ(l.args, std::vector<std::string>{"-x"}) << program;
        EXPECT_TRUE(l.env.empty()) << program;
        EXPECT_TRUE(l.files.empty()) << program;
    }
}

// The hook command as an agent runs it: whatever goes wrong on the host's side, it says nothing the
// agent would misread, ends with 0, and does not wait on an input that never closes.
TEST(HookCommand, NeverFailsOrHoldsTheAgent) {
    struct Case {
        const char* name;
        std::string shell;  // run with sh -c; VEX is the program
        std::string output;
    };
    // Quoted because the built program's path may hold spaces.
    const std::string vex = shell_quote(VEXLOR_PROGRAM);
    // The socket path does not exist, so every case with these variables finds no host to talk to.
    const std::string env = "VEXLOR_HOOK_SOCKET=/nonexistent/hooks.sock VEXLOR_HOOK_TOKEN=x VEXLOR_SESSION=t ";
    const Case cases[] = {
        {"no host named", "echo '{}' | env -u VEXLOR_HOOK_SOCKET " + vex + " hook claude", ""},
        {"host gone", "echo '{\"hook_event_name\":\"Stop\"}' | " + env + vex + " hook claude", ""},
        {"not JSON", "echo 'garbage' | " + env + vex + " hook claude", ""},
        {"Gemini reads an empty answer", "echo '{}' | " + env + vex + " hook gemini", "{}"},
        {"JSON given as an argument", env + vex + " hook claude '{\"hook_event_name\":\"Stop\"}' </dev/null", ""},
        // A FIFO opened for reading and writing: its input never ends.
        {"input left open",
         "f=$(mktemp -u) && mkfifo $f && " + env + "timeout 20 " + vex + " hook claude <>$f; r=$?; rm -f $f; (exit $r)",
         ""},
    };
    for (const Case& c : cases) {
        // The appended echo prints the command's exit status, so each expected output ends in "
        // exit=0" after whatever the hook printed.
        FILE* pipe = ::popen((c.shell + "; echo \" exit=$?\"").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[256];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
        // Gemini's case expects "{}" with no newline before the status, so the hook must print an
        // empty answer without one.
        EXPECT_EQ(out, c.output + " exit=0\n") << c.name;
    }
}

TEST(ReadHook, EventsOfEachAgent) {
    struct Case {
        const char* agent;
        Json event;
        std::optional<AgentStatus> status;
        std::string message, session;
    };
    // A 300-character reply shows that Stop messages are cut to their first 200 characters plus a
    // trailing marker.
    const std::string long_text(300, 'a');
    const Case cases[] = {
        {"claude", {{"hook_event_name", "SessionStart"}, {"session_id", "s1"}}, std::nullopt, "", "s1"},
        {"claude", {{"hook_event_name", "UserPromptSubmit"}}, AgentStatus::working, "", ""},
        {"claude", {{"hook_event_name", "PreToolUse"}}, AgentStatus::working, "", ""},
        {"claude",
         {{"hook_event_name", "Notification"},
          {"message", "Claude needs your permission to use Bash"},
          {"notification_type", "permission_prompt"}},
         AgentStatus::waiting,
         "Claude needs your permission to use Bash",
         ""},
        {"claude",
         {{"hook_event_name", "Notification"},
          {"message", "Claude is waiting for your input"},
          {"notification_type", "idle_prompt"}},
         std::nullopt,
         "",
         ""},
        {"claude",
         {{"hook_event_name", "Stop"}, {"last_assistant_message", "\n  All done.  \nMore."}},
         AgentStatus::idle,
         "All done.",
         ""},
        {"claude",
         {{"hook_event_name", "Stop"}, {"last_assistant_message", long_text}},
         AgentStatus::idle,
         std::string(200, 'a') + "\xe2\x80\xa6",
         ""},
        {"claude", {{"hook_event_name", "Stop"}}, AgentStatus::idle, "", ""},
        {"claude", {{"hook_event_name", "PostToolUse"}}, std::nullopt, "", ""},
        {"gemini", {{"hook_event_name", "BeforeAgent"}, {"session_id", "g1"}}, AgentStatus::working, "", "g1"},
        {"gemini",
         {{"hook_event_name", "AfterAgent"}, {"prompt_response", "Let me look. look."}},
         AgentStatus::idle,
         "",
         ""},
        {"gemini",
         {{"hook_event_name", "Notification"}, {"notification_type", "ToolPermission"}, {"message", "Allow shell?"}},
         AgentStatus::waiting,
         "Allow shell?",
         ""},
        {"claude", Json::array({1, 2}), std::nullopt, "", ""},
        {"claude", {{"hook_event_name", 5}, {"session_id", 7}}, std::nullopt, "", ""},
    };
    // Events with no status, such as idle_prompt notices, PostToolUse, or input that is not an
    // object or has non-string fields, must give an empty status rather than an error.
    for (const Case& c : cases) {
        const HookReport r = read_hook(c.agent, c.event);
        EXPECT_EQ(r.status, c.status) << c.event.dump();
        EXPECT_EQ(r.message, c.message) << c.event.dump();
        EXPECT_EQ(r.agent_session, c.session) << c.event.dump();
    }
}

}  // namespace
}  // namespace vexlor::test
