/*
 * Tests user-defined agents from validation through to launch. check_custom_agents either rejects
 * a list with one exact error text or returns it normalised. fill_placeholder puts one value into
 * argument patterns. custom_agent_entries and find_cli turn the list into catalog entries, from
 * which plan_launch builds arguments and a session id. The fixture tests drive the same path
 * through a real HostCore: settings_set, detect_clis, agents_save, agent_launch and pty_spawn.
 * Each fixture test keeps one temporary home, so settings and saved agents survive restart().
 */
#include "agents/custom_agents.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "bridge/cli_catalog.hpp"
#include "agents/launch_forms.hpp"
#include "app/host_core.hpp"
#include "bridge/command_table.hpp"
#include "support/test_loop.hpp"
#include "support/tool_dir.hpp"

namespace vexlor {
namespace {

// Builds a valid agent with name, command and colour, then lets each key in fields replace or add
// to those. Each case therefore differs from a good entry only in the fields it names. For
// example, agent({{"command", nullptr}}) keeps name "Wrapper" and the colour but sets command to
// null.
Json agent(Json fields) {
    Json out = {{"name", "Wrapper"}, {"command", "wrap"}, {"color", "#12AB9f"}};
    for (auto& [key, value] : fields.items()) out[key] = value;
    return out;
}

// Returns the CommandError text, or "(accepted)" when nothing is thrown. A case that wrongly
// passes then fails as a plain string mismatch. Exceptions of other types are not caught and fail
// the test on their own.
std::string check_error(const Json& value) {
    try {
        check_custom_agents(value);
    } catch (const CommandError& e) {
        return e.what();
    }
    return "(accepted)";
}

// Each case puts one fault in an otherwise valid list, so the expected text shows which check
// fired first. Agents are counted from 1, and a second agent is only needed for the duplicate-name
// case.
TEST(CustomAgentSettings, EachFaultIsRefusedWithItsOwnText) {
    const struct {
        Json value;
        std::string error;
    } cases[] = {
        {Json::object(), "custom agents must be a list, not map"},
        {Json::array({"x"}), "custom agent 1 must be an object, not string \"x\""},
        {Json::array({agent({{"name", ""}})}), "custom agent 1 needs a name"},
        {Json::array({Json{{"command", "wrap"}, {"color", "#000000"}}}), "custom agent 1 needs a name"},
        {Json::array({agent({{"name", 7}})}), "the name of custom agent 1 must be a text, not integer `7`"},
        {Json::array({agent({{"name", "-x"}})}),
         "the name \"-x\" may hold only letters, digits, spaces, \"-\", \"_\" and \".\", starting with a letter or "
         "digit and not ending with a space"},
        {Json::array({agent({{"name", "a/b"}})}),
         "the name \"a/b\" may hold only letters, digits, spaces, \"-\", \"_\" and \".\", starting with a letter or "
         "digit and not ending with a space"},
        {Json::array({agent({{"name", "Wrap "}})}),
         "the name \"Wrap \" may hold only letters, digits, spaces, \"-\", \"_\" and \".\", starting with a letter "
         "or digit and not ending with a space"},
        {Json::array({agent({{"name", std::string(41, 'a')}})}),
         "the name \"" + std::string(41, 'a') + "\" is longer than 40 characters"},
        // Built-in ids and the names the page shows for them: the handle "claude-code#1" would be shared.
        {Json::array({agent({{"name", "claude"}})}), "the name \"claude\" is taken by the built-in agent Claude Code"},
        {Json::array({agent({{"name", "claude  CODE"}})}),
         "the name \"claude  CODE\" is taken by the built-in agent Claude Code"},
        {Json::array({agent({{"name", "GitHub Copilot CLI"}})}),
         "the name \"GitHub Copilot CLI\" is taken by the built-in agent GitHub Copilot CLI"},
        {Json::array({agent({{"name", "Antigravity"}})}), "the name \"Antigravity\" is taken by a built-in agent"},
        {Json::array({agent({{"name", "My Agent"}}), agent({{"name", "my   agent"}})}),
         "two custom agents are named \"My Agent\" and \"my   agent\"; their names must differ in more than case and "
         "spacing"},
        {Json::array({agent({{"command", ""}})}), "the command of \"Wrapper\" is empty"},
        {Json::array({agent({{"command", nullptr}})}), "the command of \"Wrapper\" is empty"},
        {Json::array({agent({{"command", std::string("wr\0ap", 5)}})}),
         "the command of \"Wrapper\" holds a control character"},
        {Json::array({agent({{"command", " wrap"}})}), "the command of \"Wrapper\" starts or ends with a space"},
        {Json::array({agent({{"command", "bin/wrap"}})}),
         "the command of \"Wrapper\" must be a program name found on PATH or a full path, not \"bin/wrap\""},
        {Json::array({agent({{"command", "wrap-{session}"}})}),
         "the command of \"Wrapper\" cannot hold {session}; put it in the arguments"},
        {Json::array({agent({{"args", "--fast"}})}),
         "the arguments of \"Wrapper\" must be a list of texts, not string \"--fast\""},
        {Json::array({agent({{"args", {"--fast", 1}}})}),
         "the arguments of \"Wrapper\" must be texts, not integer `1`"},
        {Json::array({agent({{"args", {std::string("a\0b", 3)}}})}),
         "the arguments of \"Wrapper\" hold a NUL character"},
        // A placeholder split over two arguments, or misspelt, would reach the program as it is.
        {Json::array({agent({{"resume_args", {"--resume", "{session", "}"}}})}),
         "the argument \"{session\" in the resume arguments of \"Wrapper\" has a misspelt placeholder; write {session} "
         "exactly, inside one argument"},
        {Json::array({agent({{"args", {"--id={Session}"}}})}),
         "the argument \"--id={Session}\" in the arguments of \"Wrapper\" has a misspelt placeholder; write {session} "
         "exactly, inside one argument"},
        {Json::array({agent({{"prompt_args", {"{ prompt }"}}})}),
         "the argument \"{ prompt }\" in the first instruction arguments of \"Wrapper\" has a misspelt placeholder; "
         "write {prompt} exactly, inside one argument"},
        {Json::array({agent({{"args", {"{prompt}"}}})}),
         "{prompt} belongs in the first instruction arguments, not in the arguments of \"Wrapper\""},
        {Json::array({agent({{"prompt_args", {"--as={session}", "{prompt}"}}})}),
         "{session} belongs in the arguments or the resume arguments, not in the first instruction arguments of "
         "\"Wrapper\""},
        {Json::array({agent({{"prompt_args", {"--ask"}}})}),
         "the first instruction arguments of \"Wrapper\" must hold {prompt} where the instruction goes"},
        {Json::array({agent({{"color", "red"}})}),
         "the colour of \"Wrapper\" must be #rrggbb in hexadecimal, not \"red\""},
        {Json::array({agent({{"color", "#12345g"}})}),
         "the colour of \"Wrapper\" must be #rrggbb in hexadecimal, not \"#12345g\""},
        {Json::array({Json{{"name", "Wrapper"}, {"command", "wrap"}}}), "the colour of \"Wrapper\" is missing"},
        {Json::array({agent({{"colour", "#000000"}})}), "\"Wrapper\" has a field Vexlor does not know: \"colour\""},
    };
    // The dumped value is printed on failure because several cases differ only by characters hard
    // to see, such as a NUL or a trailing space.
    for (const auto& c : cases) EXPECT_EQ(check_error(c.value), c.error) << c.value.dump();
}

// Accepted entries come back with two changes: missing resume_args and prompt_args become empty
// arrays, and the colour is lower-cased ("#12AB9f" becomes "#12ab9f"). Names with dots, commands
// holding spaces, and arguments with JSON braces are kept exactly as given.
TEST(CustomAgentSettings, AcceptedAgentsAreKeptWholeWithTheirListsFilledIn) {
    const Json given = Json::array({
        agent({{"name", "My wrap 2.0"}, {"args", {"--id", "{session}", "--log=/tmp/{session}.log"}}}),
        // JSON in an argument has braces that are no placeholder.
        agent({{"name", "Other"},
               {"command", "/opt/tools/other agent"},
               {"args", {"-c", "{\"a\": {\"b\": 1}}"}},
               {"resume_args", {"--continue"}},
               {"prompt_args", {"--ask={prompt}"}},
               {"color", "#FFFFFF"}}),
    });
    const Json expected = Json::array({
        {{"name", "My wrap 2.0"},
         {"command", "wrap"},
         {"args", {"--id", "{session}", "--log=/tmp/{session}.log"}},
         {"resume_args", Json::array()},
         {"prompt_args", Json::array()},
         {"color", "#12ab9f"}},
        {{"name", "Other"},
         {"command", "/opt/tools/other agent"},
         {"args", {"-c", "{\"a\": {\"b\": 1}}"}},
         {"resume_args", {"--continue"}},
         {"prompt_args", {"--ask={prompt}"}},
         {"color", "#ffffff"}},
    });
    EXPECT_EQ(check_custom_agents(given), expected);
    // A null setting, meaning nothing is configured, normalises to an empty list rather than an
    // error.
    EXPECT_EQ(check_custom_agents(nullptr), Json::array());
}

// Substitution works on each argument's text. Every whole occurrence of the token is replaced, and
// the inserted value is never scanned again.
TEST(FillPlaceholder, WholeInsideAndNeverInTheValue) {
    const struct {
        std::vector<std::string> pattern;
        std::string value;
        std::vector<std::string> filled;
    } cases[] = {
        {{"--", "{prompt}"}, "-rm -rf /", {"--", "-rm -rf /"}},
        {{"-i={prompt}"}, "a=b\nsecond \"line\"", {"-i=a=b\nsecond \"line\""}},
        {{"{prompt}{prompt}", "x{prompt}y"}, "v", {"vv", "xvy"}},
        // A text that names the placeholder itself is sent as typed.
        {{"--prompt={prompt}"}, "say {prompt}", {"--prompt=say {prompt}"}},
        {{"{prompt"}, "v", {"{prompt"}},
        {{}, "v", {}},
    };
    // Worked through: {"{prompt}{prompt}", "x{prompt}y"} with "v" gives {"vv", "xvy"}, and "say
    // {prompt}" stays as typed inside the result. An argument holding only part of the token, such
    // as "{prompt", is left alone, and an empty pattern gives an empty list.
    for (const auto& c : cases) EXPECT_EQ(fill_placeholder(c.pattern, "{prompt}", c.value), c.filled) << c.value;
}

// Every built-in form hands over a text that starts with '-' as the prompt: as the argument after
// "--", or joined to its own option with "=" so no parser takes it for an option.
TEST(ProviderTable, EveryFirstInstructionFormKeepsADashTextAPrompt) {
    // The text begins like an option. Any form that passed it as a bare argument without "--" in
    // front would let the CLI read it as a flag.
    const std::string text = "--dangerously-skip-permissions do it";
    for (const CliEntry& entry : cli_catalog()) {
        SCOPED_TRACE(entry.provider);
        const std::vector<std::string> args = fill_placeholder(entry.prompt, "{prompt}", text);
        ASSERT_FALSE(args.empty());
        // Counts the arguments that carry the text. Exactly one must, either bare right after "--"
        // or as the tail of an argument that starts with "-" and ends its option part with "=".
        std::size_t holding = 0;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (args[i] == text) {
                ++holding;
                EXPECT_TRUE(i > 0 && args[i - 1] == "--") << "a bare text argument must follow \"--\"";
            } else if (args[i].size() > text.size() && args[i].ends_with(text)) {
                ++holding;
                const std::string option = args[i].substr(0, args[i].size() - text.size());
                EXPECT_TRUE(option.starts_with("-") && option.ends_with("=")) << args[i];
            }
        }
        EXPECT_EQ(holding, 1u);
    }
}

// Each case gives a provider, a known session id and a resume flag, with the arguments the plan
// must hold.
TEST(ProviderTable, BuiltInAndCustomAgentsStartAndResumeFromTheirOneEntry) {
    // Three custom agents cover the resume shapes. Wrapper uses {session} in both its args and
    // resume_args. Plain has no resume_args. Named resumes with a fixed "--continue" that carries
    // no id.
    const std::vector<CliEntry> custom = custom_agent_entries(Json::array({
        agent({{"name", "Wrapper"},
               {"args", {"--fast", "--id", "{session}", "--log=/l/{session}.txt"}},
               {"resume_args", {"--resume={session}"}}}),
        agent({{"name", "Plain"}, {"args", {"--fast"}}}),
        agent({{"name", "Named"}, {"args", {"--name", "{session}"}}, {"resume_args", {"--continue"}}}),
    }));
    // A well-formed session id standing for one remembered from an earlier run.
    const std::string id = "3f2b8c1e-0c55-4e0b-9a53-5d1f7f0c2a11";
    // Wrapper with known "--help" and resume set still gets fresh arguments and resumed false. A
    // known value that is not a plausible session id is therefore never resumed.
    const struct {
        std::string provider, known;
        bool resume;
        std::vector<std::string> args;  // "<new>" stands for the fresh id the plan reports
        bool resumed;
    } cases[] = {
        {"claude", "", false, {"--session-id", "<new>"}, false},
        {"claude", id, true, {"--resume", id}, true},
        {"gemini", id, true, {"--resume", id}, true},
        {"codex", id, true, {"resume", id}, true},
        {"codex", "", false, {}, false},
        // Their own ids are not learnt yet: a resume starts them again plainly.
        {"opencode", "", true, {}, false},
        {"copilot", "", true, {}, false},
        {"qwen", "", true, {}, false},
        {"Wrapper", "", false, {"--fast", "--id", "<new>", "--log=/l/<new>.txt"}, false},
        {"Wrapper", id, true, {"--resume=" + id}, true},
        {"Wrapper", id, false, {"--fast", "--id", "<new>", "--log=/l/<new>.txt"}, false},
        {"Wrapper", "--help", true, {"--fast", "--id", "<new>", "--log=/l/<new>.txt"}, false},
        // No resume arguments: it starts again, with a new id.
        {"Plain", id, true, {"--fast"}, false},
        {"Named", id, true, {"--continue"}, true},
        // A custom agent that has since been removed starts plainly.
        {"Gone", id, true, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider + " known=" + c.known + (c.resume ? " resume" : ""));
        const LaunchPlan plan = plan_launch(find_cli(c.provider, custom), c.known, c.resume);
        // The generated session is put into the expected pattern with fill_placeholder, so a
        // random id can still be compared. For Wrapper without resume, "--log=/l/<new>.txt"
        // becomes "--log=/l/" plus plan.session plus ".txt".
        EXPECT_EQ(plan.args, fill_placeholder(c.args, "<new>", plan.session));
        EXPECT_EQ(plan.resumed, c.resumed);
        // A resumed plan must carry the known id unchanged, not a newly made one.
        if (c.resumed) {
            EXPECT_EQ(plan.session, c.known);
        }
        // A case expects a fresh id exactly when "<new>" appears in its expected arguments. The
        // plan's id must then differ from the known one and pass plausible_session_id.
        const bool fresh = std::any_of(c.args.begin(), c.args.end(),
                                       [](const std::string& arg) { return arg.find("<new>") != std::string::npos; });
        if (fresh) {
            EXPECT_NE(plan.session, c.known);
            EXPECT_TRUE(plausible_session_id(plan.session));
        }
    }
    // A custom agent never shadows a built-in one.
    EXPECT_FALSE(find_cli("claude", custom)->custom);
}

// Runs commands through a real HostCore on a test loop. The members are declared so that the
// temporary home and the state-home and PATH overrides exist before loop, sink and core. core is
// built in the constructor body, after all of them. Destruction runs the other way round, so core
// goes first and the home is removed last.
class CustomAgentCommands : public ::testing::Test, protected test::CommandCalls {
protected:
    CustomAgentCommands() { core = std::make_unique<HostCore>(loop, sink); }
    Outcome call(const std::string& name, const Json& args) override {
        return test::call_command(core->commands(), loop, name, args);
    }
    // Destroys the first core before building the next one. What the next core sees can then come
    // only from what the first left in the state home.
    void restart() {
        core.reset();
        core = std::make_unique<HostCore>(loop, sink);
    }

    test::TempDir home;
    test::StateHomeOverride state_home{home.path()};
    // The search path points at bin under the temporary home, where the test puts its wrap script.
    test::PathOverride path{home.path() + "/bin"};
    test::TestLoop loop;
    test::RecordingSink sink{loop};
    std::unique_ptr<HostCore> core;
};

// Follows one custom agent through its life. A bad value is refused and not stored, and a good
// value is stored normalised. Detection lists the agent without running it, and a launch plans a
// fresh session. The spawned script is seen waiting, and after a restart the agent resumes the
// same session.
TEST_F(CustomAgentCommands, AddedInSettingsDetectedStartedItsStatusReadThenResumedAfterARestart) {
    std::filesystem::create_directories(home / "bin");
    // Asked for a version it would start a session; it must only be looked for.
    const std::string wrap = home.script("bin/wrap", "echo started >> " + (home / "ran"));
    const Json agents = Json::array({agent({{"args", {"--fast", "--id", "{session}"}},
                                            {"resume_args", {"--resume={session}"}},
                                            {"prompt_args", {"--", "{prompt}"}}}),
                                     agent({{"name", "Elsewhere"}, {"command", "/nowhere/tool"}})});
    // A refused value is not stored: the next line finds no custom_agents key in the settings at
    // all.
    EXPECT_EQ(error("settings_set", {{"key", "custom_agents"}, {"value", Json::array({agent({{"color", "red"}})})}}),
              "the colour of \"Wrapper\" must be #rrggbb in hexadecimal, not \"red\"");
    EXPECT_FALSE(ok("settings_get", Json::object()).contains("custom_agents"));
    ok("settings_set", {{"key", "custom_agents"}, {"value", agents}});
    EXPECT_EQ(ok("settings_get", Json::object())["custom_agents"], check_custom_agents(agents));

    const Json records = ok("detect_clis", Json::object());
    // Custom agents come after every catalog entry, in the order given. Wrapper sits at index
    // cli_catalog().size() and Elsewhere is last.
    ASSERT_EQ(records.size(), cli_catalog().size() + 2);
    // The version stays null for a custom agent even when it is installed. The prompt form is
    // taken from its prompt_args.
    EXPECT_EQ(records[cli_catalog().size()], (Json{{"provider", "Wrapper"},
                                                   {"command", "wrap"},
                                                   {"installed", true},
                                                   {"path", wrap},
                                                   {"version", nullptr},
                                                   {"prompt", {"--", "{prompt}"}},
                                                   {"custom", true},
                                                   {"color", "#12ab9f"}}));
    // Elsewhere gave no prompt_args, so its record has no prompt key at all. Its absolute command
    // does not exist, so it is not installed and has no path.
    EXPECT_EQ(records.back(), (Json{{"provider", "Elsewhere"},
                                    {"command", "/nowhere/tool"},
                                    {"installed", false},
                                    {"path", nullptr},
                                    {"version", nullptr},
                                    {"custom", true},
                                    {"color", "#12ab9f"}}));
    EXPECT_FALSE(std::filesystem::exists(home / "ran"));

    ok("agents_save", {{"project", "/p"}, {"agent", {{"id", "w1"}, {"provider", "Wrapper"}, {"command", "wrap"}}}});
    const Json first = ok("agent_launch", {{"project", "/p"}, {"id", "w1"}});
    const std::string session = first["session"];
    EXPECT_TRUE(plausible_session_id(session));
    // The args pattern with {session} replaced by the id just generated, which the launch also
    // reports as "session".
    EXPECT_EQ(first["args"], Json::array({"--fast", "--id", session}));

    // Started with those arguments, its status is read from what it tells its terminal, as for
    // any CLI without hooks of its own.
    test::write_file(
        home / "bin/wrap",
        "#!/bin/sh\necho \"$@\" > " + (home / "ran") +
            "\nprintf '\\033]7501;state=working\\007'"
            "\nprintf '\\033]9;Allow the edit to main.luau?\\007\\033]7501;state=blocked\\007'; read line\n",
        0755);
    // The script has just been rewritten to record its arguments and print the status sequences
    // the host reads from terminal output. It then blocks on read so the PTY stays open until
    // pty_kill.
    ok("pty_spawn",
       {{"id", "w1"}, {"program", "wrap"}, {"args", first["args"]}, {"cwd", home.path()}, {"cols", 80}, {"rows", 24}});
    // Scans every event recorded so far for a pty-status whose status is "waiting" and returns its
    // payload. It returns null otherwise, which keeps run_until looping.
    const auto waiting = [&] {
        for (const auto& e : sink.events)
            if (e.name == "pty-status" && e.payload["status"] == "waiting") return e.payload;
        return Json();
    };
    ASSERT_TRUE(loop.run_until([&] { return !waiting().is_null(); })) << sink.events.size();
    // The reason is the text the script printed just before the blocked state.
    EXPECT_EQ(waiting()["reason"], "Allow the edit to main.luau?");
    // The script received exactly the planned arguments, so pty_spawn passed them through
    // unchanged.
    EXPECT_EQ(test::read_file(home / "ran"), "--fast --id " + session + "\n");
    ok("pty_kill", {{"id", "w1"}});

    restart();
    // After the restart the saved agent and its remembered session are read back. With resume set,
    // the resume_args pattern yields "--resume=" followed by the same id.
    const Json resumed = ok("agent_launch", {{"project", "/p"}, {"id", "w1"}, {"resume", true}});
    EXPECT_EQ(resumed["args"], Json::array({"--resume=" + session}));
    EXPECT_TRUE(resumed["resumed"].get<bool>());

    // Removing the setting is always allowed; the agent then starts plainly.
    ok("settings_set", {{"key", "custom_agents"}, {"value", nullptr}});
    // With the setting removed, Wrapper is no longer found. Like "Gone" in the table above, it
    // then starts with an empty argument list.
    EXPECT_EQ(ok("agent_launch", {{"project", "/p"}, {"id", "w1"}, {"resume", true}})["args"], Json::array());
}

// The settings file is written by hand while no core exists, with an empty command, so the damage
// is only met when the next core loads it.
TEST_F(CustomAgentCommands, ASettingDamagedByHandIsReportedAtTheStartAndLeftOutOfDetection) {
    core.reset();
    test::write_file(home / "config/vexlor/settings.json",
                     R"({"version": 1, "data": {"custom_agents": [{"name": "Wrapper", "command": ""}]}})");
    core = std::make_unique<HostCore>(loop, sink);
    // Detection leaves out the whole damaged custom list and reports only the catalog entries.
    EXPECT_EQ(ok("detect_clis", Json::object()).size(), cli_catalog().size());
    ok("agents_save", {{"project", "/p"}, {"agent", {{"id", "w1"}, {"provider", "Wrapper"}}}});
    // Launching the custom agent fails with a fixed prefix followed by the validation text of the
    // damaged entry.
    EXPECT_EQ(error("agent_launch", {{"project", "/p"}, {"id", "w1"}}),
              "the custom agents in the settings cannot be used: the command of \"Wrapper\" is empty");
    // A built-in agent is not held up by it.
    ok("agents_save", {{"project", "/p"}, {"agent", {{"id", "c1"}, {"provider", "claude"}}}});
    // A built-in agent saved in the same project still launches, with its session option as the
    // first argument.
    EXPECT_EQ(ok("agent_launch", {{"project", "/p"}, {"id", "c1"}})["args"][0], "--session-id");
}

}  // namespace
}  // namespace vexlor
