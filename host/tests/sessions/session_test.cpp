#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/text.hpp"
#include "platform/process.hpp"
#include "platform/process_groups.hpp"
#include "platform/program_env.hpp"
#include "platform/unique_fd.hpp"
#include "sessions/pattern.hpp"
#include "sessions/session_fixture.hpp"
#include "support/process_census.hpp"

namespace vexlor::test {
namespace {

using namespace std::chrono_literals;

TEST_F(SessionTest, SpawnFailuresComeInOrderAndLeaveNothing) {
    spawn("dup", "cat");
    const std::size_t children = child_processes();
    struct Case {
        const char* id;
        const char* program;
        std::string cwd;
        std::string error;
    };
    const Case cases[] = {
        {"dup", "no-such-tool", "/no/such/folder", "session dup is already running"},
        {"fresh", "no-such-tool", "/no/such/folder", "`no-such-tool` was not found on PATH"},
        {"fresh", "cat", "/no/such/folder", "folder does not exist: /no/such/folder"},
        {"fresh", "cat", dir.script("not-a-folder", "true"), "folder does not exist: " + dir.path() + "/not-a-folder"},
    };
    for (const Case& c : cases) {
        Json args = spawn_args(c.id, c.program, {});
        args["cwd"] = c.cwd;
        const Outcome o = call("pty_spawn", args);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error, c.error);
    }
    EXPECT_EQ(child_processes(), children);
    EXPECT_EQ(call("pty_write", {{"id", "fresh"}, {"data", "x"}}).error, "session is not running");
    // The first session is untouched.
    ASSERT_TRUE(call("pty_write", {{"id", "dup"}, {"data", "still here\n"}}).ok);
    EXPECT_TRUE(wait_output("dup", "still here"));
}

TEST_F(SessionTest, ProgramThatCannotStartIsReported) {
    const std::string file = dir.path() + "/broken";
    std::ofstream(file) << "#!/no/such/interpreter\n";
    ::chmod(file.c_str(), 0755);
    const Outcome o = call("pty_spawn", spawn_args("b", "broken", {}));
    EXPECT_EQ(o.error, "could not start broken: No such file or directory");
    EXPECT_EQ(child_processes(), 0u);
}

TEST_F(SessionTest, SizesAreRaisedToTheMinimum) {
    spawn("small", "sh", {"-c", "stty size"}, 0, 0);
    spawn("large", "sh", {"-c", "stty size; read x; stty size"}, 200, 60);
    ASSERT_TRUE(wait_output("large", "60 200"));
    ASSERT_TRUE(call("pty_resize", {{"id", "large"}, {"cols", 5}, {"rows", 1}}).ok);
    ASSERT_TRUE(call("pty_write", {{"id", "large"}, {"data", "\r"}}).ok);
    // Output may still arrive after the exit.
    ASSERT_TRUE(wait_output("large", "2 10\r\n"));
    ASSERT_TRUE(wait_output("small", "2 10\r\n"));
    EXPECT_EQ(sink.output["small"], "2 10\r\n");
    EXPECT_EQ(sink.output["large"], "60 200\r\n\r\n2 10\r\n");
}

TEST_F(SessionTest, EnvironmentAndFolder) {
    ::setenv("COLORTERM", "old", 1);
    ::setenv("VEXLOR_TEST_MARK", "kept", 1);
    spawn("env", "sh", {"-c", "echo \"$TERM $COLORTERM $(pwd) $VEXLOR_TEST_MARK\""});
    ::unsetenv("COLORTERM");
    ::unsetenv("VEXLOR_TEST_MARK");
    ASSERT_TRUE(wait_output("env", "\r\n"));
    EXPECT_EQ(sink.output["env"], "xterm-256color truecolor " + dir.path() + " kept\r\n");
}

// Programs get none of the host's descriptors, close-on-exec or not, and none of the variables
// it set for itself alone; a variable it had before keeps the value it had.
TEST_F(SessionTest, ProgramsInheritNothingOfTheHost) {
    UniqueFd plain(::open("/dev/null", O_RDONLY));
    UniqueFd socket(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_TRUE(plain && socket);
    ::setenv("VEXLOR_TEST_RENDERER", "users", 1);
    set_for_host_only("VEXLOR_TEST_RENDERER", "hosts");
    set_for_host_only("VEXLOR_TEST_HOST_ONLY", "1");
    // ls's own: the three streams and the folder it reads (3).
    const std::string listing =
        "echo fds $(ls /proc/self/fd); echo \"$VEXLOR_TEST_RENDERER-${VEXLOR_TEST_HOST_ONLY:-unset}\"";

    spawn("fds", "sh", {"-c", listing});
    ASSERT_TRUE(wait_exit("fds"));
    EXPECT_EQ(sink.output["fds"], "fds 0 1 2 3\r\nusers-unset\r\n");

    ProcessRequest request;
    request.program = "/bin/sh";
    request.args = {"-c", listing};
    request.cwd = dir.path();
    const ProcessResult result = run_process(request);
    EXPECT_EQ(result.out, "fds 0 1 2 3\nusers-unset\n");
    EXPECT_EQ(std::string(::getenv("VEXLOR_TEST_RENDERER")), "hosts");
    ::unsetenv("VEXLOR_TEST_RENDERER");
}

// A program's questions to its terminal get one answer each, from the host, as they are asked,
// with no page attached; a page attaching later adds nothing to the program's input.
TEST_F(SessionTest, TerminalQueriesAreAnsweredOnceAsAsked) {
    const std::string got = dir.path() + "/got";
    spawn("asks", "sh",
          {"-c",
           "stty raw -echo; printf 'ab\\033[c\\033[6n\\033]11;?\\007'; printf '\\033[?6n'; "
           "timeout --foreground 2 cat > " +
               got + "; echo done"});
    ASSERT_TRUE(wait_output("asks", "ab"));
    ASSERT_TRUE(call("pty_attach", {{"token", "t"}}).ok);
    ASSERT_TRUE(wait_output("asks", "done"));
    std::ifstream file(got, std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(input, "\x1b[?1;2c\x1b[1;3R\x1b]11;rgb:1212/1111/1010\x07\x1b[?1;3R");
}

TEST_F(SessionTest, APageAttachesToRunningSessionsAsTheyAre) {
    Json args = spawn_args("talks", "sh", {"-c", "echo one; read x; echo two; read y"});
    args["agent"] = "claude-1";
    ASSERT_TRUE(call("pty_spawn", args).ok);
    ASSERT_TRUE(wait_output("talks", "one\r\n"));
    ASSERT_TRUE(call("pty_attach", {{"token", "page-2"}}).ok);
    ASSERT_TRUE(wait_until([&] { return !sink.others[""].empty(); }));
    ASSERT_EQ(sink.others["talks"].size(), 1u);
    EXPECT_EQ(sink.others["talks"][0].first, "pty-replay");
    EXPECT_EQ(sink.others["talks"][0].second["token"], "page-2");
    EXPECT_EQ(sink.others["talks"][0].second["data"], "one\r\n");
    const auto& [name, attached] = sink.others[""][0];
    EXPECT_EQ(name, "pty-attached");
    EXPECT_EQ(attached["token"], "page-2");
    ASSERT_EQ(attached["sessions"].size(), 1u);
    EXPECT_EQ(attached["sessions"][0]["id"], "talks");
    EXPECT_EQ(attached["sessions"][0]["agent"], "claude-1");
    EXPECT_EQ(attached["sessions"][0]["cols"], 80);
    EXPECT_TRUE(attached["sessions"][0].contains("status"));
    // The session runs on as it was: what is typed reaches it.
    ASSERT_TRUE(call("pty_write", {{"id", "talks"}, {"data", "x\r"}}).ok);
    EXPECT_TRUE(wait_output("talks", "two\r\n"));
}

TEST_F(SessionTest, EchoRoundTripThroughCat) {
    spawn("cat", "cat");
    ASSERT_TRUE(call("pty_write", {{"id", "cat"}, {"data", "h\xC3\xA9llo\n"}}).ok);
    // The terminal's echo, then cat's copy.
    EXPECT_TRUE(wait_output("cat", "h\xC3\xA9llo\r\nh\xC3\xA9llo\r\n"));
}

TEST_F(SessionTest, WriteLargerThanTheTerminalBufferArrivesWhole) {
    spawn("reader", "sh", {"-c", "stty raw -echo; echo ready; head -c 300000 > got"});
    ASSERT_TRUE(wait_output("reader", "ready"));
    std::string data;
    for (int i = 0; i < 300000; ++i) data += static_cast<char>('a' + i % 26);
    // Far beyond the terminal's input queue: the write must wait for the program, not fail or drop.
    ASSERT_TRUE(call("pty_write", {{"id", "reader"}, {"data", data}}).ok);
    ASSERT_TRUE(wait_exit("reader"));
    std::ifstream got(dir.path() + "/got", std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(got), {}) == data);
}

TEST_F(SessionTest, LargePasteIntoAnEchoingProgramCompletes) {
    // The page acknowledges each chunk on the main thread, as the terminal view does.
    sink.on_data = [&](const std::string& id, const std::string& data) {
        core->commands().dispatch("pty_ack", {{"id", id}, {"count", utf16_length(data)}}, [](Outcome) {});
    };
    // The program echoes every line itself; the terminal's own echo is off, since the kernel drops
    // that when its output backs up, and every byte of cat's copy can be checked.
    spawn("echo", "sh", {"-c", "stty -echo; echo ready; exec cat"});
    ASSERT_TRUE(wait_output("echo", "ready\r\n"));
    std::string paste, shown = "ready\r\n";
    for (int i = 0; i < 3000; ++i) {
        const std::string line = "line " + std::to_string(i) + std::string(60, '.');
        paste += line + "\n";
        shown += line + "\r\n";
    }
    // cat's copy passes the high mark long before the paste is written: the write must not wait
    // on acknowledgements that only its own thread could handle.
    ASSERT_TRUE(call("pty_write", {{"id", "echo"}, {"data", paste}}).ok);
    EXPECT_TRUE(wait_until([&] { return sink.output["echo"].size() >= shown.size(); }));
    EXPECT_TRUE(sink.output["echo"] == shown) << sink.output["echo"].size() << " bytes shown of " << shown.size();
}

TEST_F(SessionTest, OutputDecoding) {
    spawn("split", "sh", {"-c", "printf '\\342'; sleep 0.3; printf '\\202\\254x'"});
    spawn("invalid", "sh", {"-c", "printf 'a\\377b\\342\\202\\254'"});
    ASSERT_TRUE(wait_exit("split"));
    ASSERT_TRUE(wait_exit("invalid"));
    ASSERT_TRUE(wait_until([&] { return sink.output["split"].size() == 4 && sink.output["invalid"].size() == 8; }));
    EXPECT_EQ(sink.output["split"],
              "\xE2\x82\xAC"
              "x");
    EXPECT_EQ(sink.output["invalid"],
              "a\xEF\xBF\xBD"
              "b\xE2\x82\xAC");
}

TEST_F(SessionTest, ExitCodes) {
    struct Case {
        const char* id;
        const char* script;
        Json code;
    };
    const Case cases[] = {
        {"zero", "exit 0", 0},
        {"three", "exit 3", 3},
        {"signal", "kill -TERM $$", 128 + SIGTERM},
    };
    for (const Case& c : cases) spawn(c.id, "sh", {"-c", c.script});
    for (const Case& c : cases) {
        ASSERT_TRUE(wait_exit(c.id)) << c.id;
        EXPECT_EQ(sink.exits[c.id], c.code) << c.id;
    }
    // The entry is gone before the exit is reported.
    EXPECT_EQ(call("pty_write", {{"id", "zero"}, {"data", "x"}}).error, "session is not running");
    EXPECT_EQ(call("pty_resize", {{"id", "zero"}, {"cols", 80}, {"rows", 24}}).error, "session is not running");
    EXPECT_TRUE(call("pty_kill", {{"id", "zero"}}).ok);
    EXPECT_TRUE(call("pty_kill", {{"id", "never-started"}}).ok);
    // An id is free again once its session has gone.
    spawn("zero", "sh", {"-c", "exit 4"});
    ASSERT_TRUE(wait_until([&] { return sink.exits["zero"] == 4; }));
}

TEST_F(SessionTest, KillEndsTheProgramAndWhatItStarted) {
    spawn("k", "sh", {"-c", "sleep 300 & echo child $!; wait"});
    ASSERT_TRUE(wait_output("k", "\r\n"));
    const int child = std::stoi(sink.output["k"].substr(6));
    ASSERT_TRUE(process_alive(child));
    const Outcome o = call("pty_kill", {{"id", "k"}});
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.value, nullptr);
    ASSERT_TRUE(wait_exit("k"));
    EXPECT_EQ(sink.exits["k"], 1);
    ASSERT_TRUE(poll_until([&] { return !process_alive(child); }, 5s));
}

// The parent of a process, if it still has an entry (a zombie has one until it is collected).
std::optional<long> parent_of(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string state;
    long parent = 0;
    rest >> state >> parent;
    return parent;
}

bool ignores_hangup(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("SigIgn:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGHUP - 1))) != 0;
    return false;
}

// A grandchild whose parent has gone comes to the host instead of the system's init: it stays in
// its session's group, so ending the session ends it even though it ignores SIGHUP, and its exit
// is collected.
TEST_F(SessionTest, AnOrphanOfASessionEndsWithItAndLeavesNoZombie) {
    spawn("orphans", "sh", {"-c", "sh -c 'trap \"\" HUP; sleep 300 & echo grandchild $!'; echo ready; exec sleep 300"});
    ASSERT_TRUE(wait_output("orphans", "ready"));
    const std::string& out = sink.output["orphans"];
    const long grandchild = std::stol(out.substr(out.find("grandchild ") + 11));
    ASSERT_TRUE(poll_until([&] { return parent_of(grandchild) == static_cast<long>(::getpid()); }, 5s))
        << "the grandchild's parent is " << parent_of(grandchild).value_or(0);
    EXPECT_TRUE(ignores_hangup(grandchild));

    ASSERT_TRUE(call("pty_kill", {{"id", "orphans"}}).ok);
    ASSERT_TRUE(wait_exit("orphans"));
    EXPECT_EQ(sink.exits["orphans"], 1);
    EXPECT_TRUE(poll_until([&] { return parent_of(grandchild) != static_cast<long>(::getpid()); }, 5s))
        << "the grandchild is left as a zombie of the host";
}

// Orphans come and go while sessions end, collected as eagerly as can be: each session still
// reports its own program's exit code.
TEST_F(SessionTest, ExitCodesHoldWhileOrphansAreCollected) {
    std::atomic<bool> stop = false;
    std::thread reaper([&] {
        while (!stop) reap_adopted_orphans();
    });
    constexpr int sessions = 20;
    for (int i = 0; i < sessions; ++i)
        spawn("o" + std::to_string(i), "sh", {"-c", "sleep 0.02 & exit " + std::to_string(i % 7 + 1)});
    for (int i = 0; i < sessions; ++i) {
        const std::string id = "o" + std::to_string(i);
        EXPECT_TRUE(wait_exit(id)) << id;
        EXPECT_EQ(sink.exits[id], i % 7 + 1) << id;
    }
    stop = true;
    reaper.join();
}

TEST_F(SessionTest, KillAllEndsEverySession) {
    for (const char* id : {"a", "b", "c"}) spawn(id, "cat");
    const Outcome o = call("pty_kill_all", nullptr);
    ASSERT_TRUE(o.ok);
    for (const char* id : {"a", "b", "c"})
        EXPECT_EQ(call("pty_write", {{"id", id}, {"data", "x"}}).error, "session is not running");
    ASSERT_TRUE(wait_until([&] { return sink.exit_events == 3; }));
    for (const char* id : {"a", "b", "c"}) EXPECT_EQ(sink.exits[id], 1) << id;
}

TEST_F(SessionTest, EveryByteOfAProgramThatExitsAtOnce) {
    sink.on_data = [&](const std::string& id, const std::string& data) {
        core->commands().dispatch("pty_ack", {{"id", id}, {"count", data.size()}}, [](Outcome) {});
    };
    constexpr std::size_t size = 1 << 20;
    spawn("burst", PATTERN_WRITER, {std::to_string(size)});
    ASSERT_TRUE(wait_exit("burst"));
    EXPECT_EQ(sink.exits["burst"], 0);
    ASSERT_TRUE(wait_until([&] { return sink.output["burst"].size() >= size; }));
    const std::string& out = sink.output["burst"];
    ASSERT_EQ(out.size(), size);
    for (std::size_t i = 0; i < size; ++i)
        if (out[i] != pattern_byte(i)) FAIL() << "byte " << i << " differs";
}

// A session's terminal and wake-up descriptors close when it ends: no later spawn or kill-all
// is needed to let them go, for the last session either.
TEST_F(SessionTest, DescriptorsCloseWhenTheirSessionsEnd) {
    const std::size_t fds = open_fds();
    struct Case {
        const char* what;
        int sessions;
        bool kill_all;
    };
    const Case cases[] = {{"one killed", 1, false}, {"kill-all of many", 30, true}};
    for (const Case& c : cases) {
        const int exits_before = sink.exit_events;
        for (int i = 0; i < c.sessions; ++i) spawn(std::string(c.what) + std::to_string(i), "cat");
        EXPECT_GT(open_fds(), fds);
        if (c.kill_all) {
            ASSERT_TRUE(call("pty_kill_all", nullptr).ok);
        } else {
            ASSERT_TRUE(call("pty_kill", {{"id", std::string(c.what) + "0"}}).ok);
        }
        ASSERT_TRUE(wait_until([&] { return sink.exit_events == exits_before + c.sessions; }));
        EXPECT_TRUE(poll_until([&] { return open_fds() <= fds; }, 5s))
            << c.what << ": descriptors " << open_fds() << " (were " << fds << ")";
    }
}

// Spawn-and-kill cycles must give back every descriptor, thread and child process.
TEST_F(SessionTest, NothingLeaksOverManySessions) {
    auto cycle = [&](int i) {
        const std::string id = "s" + std::to_string(i);
        spawn(id, "cat");
        ASSERT_TRUE(call("pty_kill", {{"id", id}}).ok);
        ASSERT_TRUE(wait_exit(id));
    };
    const std::size_t tasks = threads();
    cycle(-1);
    auto settled = [&] {
        core->kill_all_sessions();  // joins the threads of ended sessions
        return threads() <= tasks;
    };
    ASSERT_TRUE(poll_until(settled, 5s));
    const std::size_t fds = open_fds();
    for (int i = 0; i < 200; ++i) cycle(i);
    EXPECT_TRUE(poll_until([&] { return settled() && open_fds() <= fds; }, 5s))
        << "threads " << threads() << " (were " << tasks << "), descriptors " << open_fds() << " (were " << fds << ")";
    EXPECT_EQ(child_processes(), 0u);
}

TEST_F(SessionTest, SetupRunsFirstAndTheProgramGetsTheEnvironmentAndItsArgumentsWhole) {
    dir.script("stand-in-agent", "printf '[%s] [%s] [%s]\\n' \"$VEXLOR_AGENT\" \"$VEXLOR_PORT\" \"$1\"");
    Json args = spawn_args("agent", "stand-in-agent", {"fix \"the\" 'pets'; $(rm x) *"});
    args["env"] = {{"VEXLOR_AGENT", "claude-code#1"}, {"VEXLOR_PORT", "20000"}};
    args["setup"] = {"echo \"setting up $VEXLOR_AGENT\""};
    ASSERT_TRUE(call("pty_spawn", args).ok);
    ASSERT_TRUE(wait_exit("agent"));
    ASSERT_TRUE(wait_output("agent", "*]"));
    const std::string& out = sink.output["agent"];
    const auto setup = out.find("setting up claude-code#1");
    const auto agent = out.find("[claude-code#1] [20000] [fix \"the\" 'pets'; $(rm x) *]");
    EXPECT_NE(setup, std::string::npos) << out;
    EXPECT_NE(agent, std::string::npos) << out;
    EXPECT_LT(setup, agent) << out;

    const std::pair<Json, const char*> bad[] = {
        {Json::array({"x"}), "env must be an object"},
        {{{"A", 1}}, "env has integer `1` for A"},
        {{{"A=B", "c"}}, "env has the name \"A=B\""},
    };
    for (const auto& [env, expected] : bad) {
        Json wrong = spawn_args("bad", "stand-in-agent", {});
        wrong["env"] = env;
        const Outcome o = call("pty_spawn", wrong);
        EXPECT_FALSE(o.ok);
        EXPECT_NE(o.error.find(expected), std::string::npos) << o.error;
    }
}

}  // namespace
}  // namespace vexlor::test
