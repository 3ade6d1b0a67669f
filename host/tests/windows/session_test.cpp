/*
 * Runs real pseudo-console sessions through the host's command table, with the helper program
 * copied as claude.exe into an "agent tools" folder inside the test's temporary folder, and that
 * folder put first on PATH. Each test spawns sessions by id and drives them with pty_write,
 * pty_resize, pty_kill and pty_kill_all. It then reads the results back from the events recorded
 * by the sink: output() joins one id's pty-data payloads and exit_code() finds its pty-exit.
 * shows() and wait_exit() spin the test loop until the expected text or end arrives or the time
 * limit passes.
 */
#include <map>

#include "windows_support.hpp"

namespace vexlor::test {
namespace {

// Real sessions on pseudo consoles, through the command table, with the stand-in program installed
// as the agent tools.
class SessionTest : public HostCommandTest {
protected:
    void SetUp() override {
        // The folder name contains a space, so the path the program is found at contains one too.
        tools = dir / "agent tools";
        std::filesystem::create_directories(wide_path(tools));
        std::filesystem::copy_file(wide_path(helper_path()), wide_path(tools + "\\claude.exe"));
        // PATH lookup now finds claude.exe here before anywhere else, and the ScopedEnvironment
        // restores the old PATH when the fixture is destroyed. With no PATH set at all, the value
        // is just the tools folder and a ';'.
        path.emplace("PATH", tools + ";" + environment("PATH").value_or(""));
    }
    // Runs before the fixture's members are destroyed, so sessions a test leaves running end
    // before the temporary folder is removed.
    void TearDown() override { call("pty_kill_all", nullptr); }

    Outcome spawn(const std::string& id, const std::string& program, std::vector<std::string> args,
                  std::uint16_t cols = 120, std::uint16_t rows = 32) {
        // cols and rows are sent as given; values below the host's minimum are raised by the host,
        // as SizesAreRaisedToTheMinimum expects.
        return call(
            "pty_spawn",
            {{"id", id}, {"program", program}, {"args", args}, {"cwd", dir.str()}, {"cols", cols}, {"rows", rows}});
    }

    // Everything the session has shown so far. A cursor query from the console is answered the
    // way the page's terminal would.
    std::string output(const std::string& id) {
        std::string text;
        for (const auto& e : sink.events)
            if (e.name == "pty-data" && e.payload["id"] == id) text += e.payload["data"].get<std::string>();
        std::size_t queries = 0;
        // Counts every ESC[6n cursor-position query in the whole output so far, resuming each
        // search one past the last match.
        for (auto at = text.find("\x1b[6n"); at != std::string::npos; at = text.find("\x1b[6n", at + 1)) ++queries;
        // answered_ remembers how many of this id's queries were already replied to, so repeated
        // calls to output() send exactly one reply per query, each reporting row 1, column 1.
        while (answered_[id] < queries) {
            ++answered_[id];
            call("pty_write", {{"id", id}, {"data", "\x1b[1;1R"}});
        }
        return text;
    }

    bool shows(const std::string& id, const std::string& text, std::chrono::seconds limit = std::chrono::seconds(30)) {
        // output() is re-read on each check, which also answers any cursor query that arrives
        // while waiting.
        const bool seen = loop.run_until([&] { return output(id).find(text) != std::string::npos; }, limit);
        EXPECT_TRUE(seen) << id << " never showed " << text << "; it showed: " << output(id);
        return seen;
    }

    std::optional<Json> exit_code(const std::string& id) {
        for (const auto& e : sink.events)
            if (e.name == "pty-exit" && e.payload["id"] == id) return e.payload["code"];
        return std::nullopt;
    }

    Json wait_exit(const std::string& id) {
        EXPECT_TRUE(loop.run_until([&] { return exit_code(id).has_value(); }, std::chrono::seconds(30)))
            << id << " never ended";
        // When no end arrived, the string "none" is returned, so a comparison with a number fails
        // instead of throwing.
        return exit_code(id).value_or(Json("none"));
    }

    // GetConsoleMode fails on a pipe or file handle, so this is true only when the test process's
    // own output is a console.
    static bool own_output_is_a_console() {
        DWORD mode = 0;
        return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode);
    }

    std::string tools;
    std::optional<ScopedEnvironment> path;
    std::map<std::string, std::size_t> answered_;
};

TEST_F(SessionTest, KeystrokesInOutputOutAndTheEnd) {
    ASSERT_TRUE(spawn("a", "claude", {"console"}).ok);
    ASSERT_TRUE(shows("a", "ready"));
    EXPECT_EQ(ok("pty_write", {{"id", "a"}, {"data", "hello\r"}}), nullptr);
    EXPECT_TRUE(shows("a", "echo:hello"));
    ok("pty_write", {{"id", "a"}, {"data", "quit\r"}});
    // The helper's console mode returns 0 when it reads "quit".
    EXPECT_EQ(wait_exit("a"), 0);
    // Removed before the end is reported.
    EXPECT_EQ(error("pty_write", {{"id", "a"}, {"data", "x"}}), "session is not running");
    // Killing a session that has already ended still succeeds and returns null.
    EXPECT_EQ(ok("pty_kill", {{"id", "a"}}), nullptr);
}

TEST_F(SessionTest, EnvironmentAndUnicodeOutput) {
    // The values set here differ from the ones expected below, so the spawned program must see
    // TERM=xterm-256color and COLORTERM=truecolor whatever the caller's environment holds.
    ScopedEnvironment term("TERM", "dumb");
    ScopedEnvironment colorterm("colorterm", "no");
    ASSERT_TRUE(spawn("t", "claude", {"env", "TERM"}).ok);
    EXPECT_TRUE(shows("t", "env:xterm-256color"));
    ASSERT_TRUE(spawn("c", "claude", {"env", "COLORTERM"}).ok);
    EXPECT_TRUE(shows("c", "env:truecolor"));
    ASSERT_TRUE(spawn("u", "claude", {"unicode"}).ok);
    // The UTF-8 bytes of the same text the helper writes through WriteConsoleW, so the output must
    // arrive converted from UTF-16.
    EXPECT_TRUE(shows("u",
                      "gr\xC3\xBC\xC3\x9F"
                      "e \xE2\x9C\x93 \xE6\x97\xA5\xE6\x9C\xAC"));
}

TEST_F(SessionTest, OutputLongerThanOneReadArrivesInOrder) {
    ASSERT_TRUE(spawn("l", "claude", {"lines", "3000"}).ok);
    ASSERT_TRUE(shows("l", "done"));
    EXPECT_EQ(wait_exit("l"), 0);
    const std::string text = output("l");
    std::size_t at = 0;
    for (int i = 1000; i <= 3000; i += 1000) {
        at = text.find("line " + std::to_string(i) + "\r", at);
        ASSERT_NE(at, std::string::npos) << "line " << i << " missing or out of order";
    }
}

TEST_F(SessionTest, ExitCodesAreUnsigned) {
    // 3221225786 fits in 32 bits but is above the largest signed 32-bit value, so a signed
    // conversion would report it as negative.
    ASSERT_TRUE(spawn("ctrl-c", "claude", {"exit", "3221225786"}).ok);
    const Json code = wait_exit("ctrl-c");
    EXPECT_TRUE(code.is_number_unsigned()) << code.dump();
    EXPECT_EQ(code, 3221225786u);
}

TEST_F(SessionTest, CmdToolsRunThroughTheCommandInterpreter) {
    if (running_under_wine() && !own_output_is_a_console())
        GTEST_SKIP() << "under Wine a command interpreter on a pseudo console writes to the host's own "
                        "outputs, which reach it only when the tests run in a terminal";
    // The batch file echoes its arguments and exits with 7, so the interpreter's exit code must
    // reach pty-exit.
    write_file(tools + "\\gemini.cmd", "@echo off\r\necho gemini-args:%*\r\nexit /b 7\r\n");
    ASSERT_TRUE(spawn("g", "gemini", {"one", "two words"}).ok);
    // Every argument arrives quoted, so nothing in it can end the interpreter's quoted run.
    EXPECT_TRUE(shows("g", "gemini-args:\"one\" \"two words\""));
    EXPECT_EQ(wait_exit("g"), 7);
}

TEST_F(SessionTest, KillEndsTheProgramAndWhatItStarted) {
    ASSERT_TRUE(spawn("k", "claude", {"tree", "60000"}).ok);
    ASSERT_TRUE(shows("k", "child "));
    const std::string text = output("k");
    // Skips the six characters of "child "; stoul stops at the first character that is not a
    // digit.
    const auto pid = static_cast<DWORD>(std::stoul(text.substr(text.find("child ") + 6)));
    // Opened before the kill so the process can still be waited on after it ends; SYNCHRONIZE is
    // the access WaitForSingleObject needs.
    win32::UniqueHandle child(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    ASSERT_TRUE(child) << "the program's child is not running";

    EXPECT_EQ(ok("pty_kill", {{"id", "k"}}), nullptr);
    EXPECT_EQ(wait_exit("k"), 1);
    // The child was told to sleep 60 s, so ending within 30 s shows the kill reached it as well.
    EXPECT_EQ(::WaitForSingleObject(child.get(), 30000), WAIT_OBJECT_0) << "the child outlived its session";
}

TEST_F(SessionTest, KillAllEmptiesTheRegistryAtOnce) {
    for (const char* id : {"x", "y", "z"}) ASSERT_TRUE(spawn(id, "claude", {"sleep", "60000"}).ok);
    EXPECT_EQ(ok("pty_kill_all", nullptr), nullptr);
    for (const char* id : {"x", "y", "z"}) {
        // Writes fail as soon as pty_kill_all returns, before any pty-exit has been waited for.
        EXPECT_EQ(error("pty_write", {{"id", id}, {"data", "x"}}), "session is not running");
        EXPECT_EQ(wait_exit(id), 1) << id;
    }
}

TEST_F(SessionTest, SizesAreRaisedToTheMinimum) {
    // A size of 0x0 is raised to 10 columns by 2 rows.
    ASSERT_TRUE(spawn("small", "claude", {"size"}, 0, 0).ok);
    EXPECT_TRUE(shows("small", "size:10x2"));
    ASSERT_TRUE(spawn("big", "claude", {"size"}, 200, 60).ok);
    EXPECT_TRUE(shows("big", "size:200x60"));

    // Shrinking to 5x1 must also be raised to the minimum, which the helper reports when it reads
    // the line "size".
    const Outcome resized = call("pty_resize", {{"id", "big"}, {"cols", 5}, {"rows", 1}});
    if (!resized.ok && running_under_wine())
        GTEST_SKIP() << "Wine does not implement ResizePseudoConsole (" << resized.error << "); needs real Windows";
    ASSERT_TRUE(resized.ok) << resized.error;
    ok("pty_write", {{"id", "big"}, {"data", "size\r"}});
    EXPECT_TRUE(shows("big", "size:10x2\r"));
}

TEST_F(SessionTest, StartFailuresLeaveNothingBehind) {
    ASSERT_TRUE(spawn("d", "claude", {"console"}).ok);
    // A duplicate id is refused, and the first session keeps running.
    EXPECT_EQ(spawn("d", "claude", {"console"}).error, "session d is already running");
    EXPECT_TRUE(shows("d", "ready"));  // the first session is untouched
    EXPECT_EQ(spawn("n", "no-such-tool", {}).error, "`no-such-tool` was not found on PATH");
    const std::string missing = dir / "missing";
    EXPECT_EQ(
        call(
            "pty_spawn",
            {{"id", "m"}, {"program", "claude"}, {"args", Json::array()}, {"cwd", missing}, {"cols", 80}, {"rows", 24}})
            .error,
        "folder does not exist: " + missing);
    // The failed start leaves no session under id m.
    EXPECT_EQ(error("pty_write", {{"id", "m"}, {"data", "x"}}), "session is not running");
}

}  // namespace
}  // namespace vexlor::test
