/*
 * Tests the command table of a HostCore. It covers lookup by exact name, argument decoding whose
 * errors name the first bad key, a refusal list for some facility operations, and synchronous,
 * asynchronous and deferred handlers. The fixture wires a test loop, a sink that records emitted
 * events, and the core, and call runs one command through call_command and returns its Outcome.
 * The terminal test spawns sh through the pty commands and reads its output back from the sink.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "bridge/command_table.hpp"
#include "app/host_core.hpp"
#include "support/test_loop.hpp"

namespace vexlor {
namespace {

class CommandTableTest : public ::testing::Test {
protected:
    Outcome call(const std::string& name, const Json& args) {
        return test::call_command(core.commands(), loop, name, args);
    }

    // Members are built in declaration order: the loop, then the sink on it, then the core on
    // both. This order must stay.
    test::TestLoop loop;
    test::RecordingSink sink{loop};
    HostCore core{loop, sink};
};

TEST_F(CommandTableTest, AppInfoAnswersVersionOsArchInThatOrder) {
    Outcome o = call("app_info", nullptr);
    ASSERT_TRUE(o.ok) << o.error;
#if defined(_WIN32)
    // The keys must come out in insertion order; sorted keys would put arch first.
    EXPECT_EQ(o.value.dump(), R"({"version":"0.1.1","os":"windows","arch":"x86_64"})");
#else
    EXPECT_EQ(o.value.dump(), R"({"version":"0.1.1","os":"linux","arch":"x86_64"})");
#endif
    // Extra keys and an empty object change nothing.
    EXPECT_EQ(call("app_info", Json::object()).value, o.value);
    EXPECT_EQ(call("app_info", Json{{"force", true}}).value, o.value);
}

TEST_F(CommandTableTest, RefusalsOfTheDispatcher) {
    struct Case {
        const char* name;
        Json args;
        const char* error;
    };
    // Names match exactly, case included. Args that are neither an object nor null are refused
    // before any handler runs.
    const Case cases[] = {
        {"APP_INFO", nullptr, "command APP_INFO not found"},
        {"no_such_command", Json::object(), "command no_such_command not found"},
        {"", nullptr, "command  not found"},
        {"window.frobnicate", nullptr, "command window.frobnicate not found"},
        {"app_info", Json::array({1, 2}), "invalid args for command `app_info`: expected a JSON object"},
        {"app_info", "text", "invalid args for command `app_info`: expected a JSON object"},
    };
    for (const Case& c : cases) {
        Outcome o = call(c.name, c.args);
        EXPECT_FALSE(o.ok) << c.name;
        EXPECT_EQ(o.error, c.error) << c.name;
    }
}

TEST_F(CommandTableTest, FacilityOperationsOffTheListAreRefusedEvenWhenRegistered) {
    bool ran = false;
    // Registration succeeds, yet dispatch refuses process.exit by name without calling the
    // handler. process.restart, registered the same way, runs.
    core.commands().add("process.exit", [&](const Args&) {
        ran = true;
        return Json(nullptr);
    });
    Outcome o = call("process.exit", nullptr);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "process.exit not allowed");
    EXPECT_FALSE(ran);

    core.commands().add("process.restart", [&](const Args&) {
        ran = true;
        return Json(nullptr);
    });
    EXPECT_TRUE(call("process.restart", nullptr).ok);
    EXPECT_TRUE(ran);
}

// The decoder itself, through a command that asks for one key of each type in a fixed order.
TEST_F(CommandTableTest, ArgumentDecodingNamesTheFirstBadKey) {
    // The handler reads id, force, args and cols in that order, and decoding stops at the first
    // failure, so the error names the earliest bad key in this order.
    core.commands().add("probe", [](const Args& a) {
        Json out = Json::object();
        out["id"] = a.text("id");
        out["force"] = a.flag("force");
        out["args"] = a.texts("args");
        out["cols"] = a.count("cols");
        return out;
    });
    // extra is never read, so it is ignored. 65535 is the largest value count accepts, while 70000
    // and -1 fall outside u16.
    const Json good = {{"id", "a"}, {"force", false}, {"args", {"x"}}, {"cols", 65535}, {"extra", 1}};
    struct Case {
        const char* what;
        Json args;
        std::string error;
    };
    auto with = [&](const char* key, Json value) {
        Json j = good;
        j[key] = std::move(value);
        return j;
    };
    auto without = [&](const char* key) {
        Json j = good;
        j.erase(key);
        return j;
    };
    // cols is made bad before id, yet the error names id because the handler reads id first.
    Json two_bad = good;
    two_bad["cols"] = "x";
    two_bad["id"] = 1;
    const Case cases[] = {
        {"missing first", without("id"),
         "invalid args `id` for command `probe`: command probe missing required key id"},
        {"missing later", without("cols"),
         "invalid args `cols` for command `probe`: command probe missing required key cols"},
        {"no object at all", nullptr, "invalid args `id` for command `probe`: command probe missing required key id"},
        {"number for text", with("id", 5),
         "invalid args `id` for command `probe`: invalid type: integer `5`, expected a string"},
        {"text for flag", with("force", "yes"),
         "invalid args `force` for command `probe`: invalid type: string \"yes\", expected a boolean"},
        {"list with a number", with("args", Json::array({"a", 2})),
         "invalid args `args` for command `probe`: invalid type: integer `2`, expected a string"},
        {"text for list", with("args", "a b"),
         "invalid args `args` for command `probe`: invalid type: string \"a b\", expected a sequence"},
        {"count too large", with("cols", 70000),
         "invalid args `cols` for command `probe`: invalid value: integer `70000`, expected u16"},
        {"negative count", with("cols", -1),
         "invalid args `cols` for command `probe`: invalid value: integer `-1`, expected u16"},
        {"fractional count", with("cols", 1.5),
         "invalid args `cols` for command `probe`: invalid type: floating point `1.5`, expected u16"},
        {"null count", with("cols", nullptr),
         "invalid args `cols` for command `probe`: invalid type: null, expected u16"},
        // The first bad key in the command's order wins, whatever the object's order.
        {"two bad keys", two_bad,
         "invalid args `id` for command `probe`: invalid type: integer `1`, expected a string"},
    };
    for (const Case& c : cases) {
        Outcome o = call("probe", c.args);
        EXPECT_FALSE(o.ok) << c.what;
        EXPECT_EQ(o.error, c.error) << c.what;
    }
    Outcome o = call("probe", good);
    ASSERT_TRUE(o.ok) << o.error;
    // The answer leaves out extra and keeps the handler's key order.
    EXPECT_EQ(o.value.dump(), R"({"id":"a","force":false,"args":["x"],"cols":65535})");
}

TEST_F(CommandTableTest, AsyncCommandsRunOffTheMainThreadAndAnswerOnIt) {
    const auto main_thread = std::this_thread::get_id();
    std::thread::id ran_on;
    // add_async runs the handler on another thread, then delivers the answer on the thread that
    // turns the loop.
    core.commands().add_async("slow", [&](const Args&) {
        ran_on = std::this_thread::get_id();
        return Json("done");
    });
    std::thread::id answered_on;
    bool answered = false;
    core.commands().dispatch("slow", nullptr, [&](Outcome o) {
        answered_on = std::this_thread::get_id();
        answered = o.ok && o.value == "done";
    });
    // run_until turns the loop until the answer arrives; if it gives up, the assertion fails.
    ASSERT_TRUE(loop.run_until([&] { return answered; }));
    EXPECT_NE(ran_on, main_thread);
    EXPECT_EQ(answered_on, main_thread);
}

TEST_F(CommandTableTest, ExceptionsBecomeErrorTexts) {
    core.commands().add("throws", [](const Args&) -> Json { throw std::runtime_error("disk on fire"); });
    Outcome o = call("throws", nullptr);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "disk on fire");
}

#if !defined(_WIN32)  // runs sh; the Windows suites drive sessions with a program of their own
// The real terminal commands go through the same decoder.
TEST_F(CommandTableTest, TerminalCommandArguments) {
    auto output = [&](const std::string& id) {
        std::string out;
        // One session's output arrives over many pty-data events, so they are joined in order.
        for (const auto& e : sink.events)
            if (e.name == "pty-data" && e.payload["id"] == id) out += e.payload["data"].get<std::string>();
        return out;
    };
    const std::string cwd = std::filesystem::temp_directory_path().string();
    // The shell waits for a line and then prints rows and columns, showing the terminal's size at
    // that moment.
    const Json spawn = {{"id", "t"},  {"program", "sh"}, {"args", {"-c", "read x; stty size"}},
                        {"cwd", cwd}, {"cols", 200},     {"rows", 60}};
    ASSERT_TRUE(call("pty_spawn", spawn).ok);

    // The resize is refused, so the size stays 60 rows by 200 columns, and "60 200" appears once
    // the \r releases read.
    Outcome o = call("pty_resize", {{"id", "t"}, {"cols", 70000}, {"rows", 30}});
    EXPECT_EQ(o.error, "invalid args `cols` for command `pty_resize`: invalid value: integer `70000`, expected u16");
    ASSERT_TRUE(call("pty_write", {{"id", "t"}, {"data", "\r"}}).ok);
    EXPECT_TRUE(loop.run_until([&] { return output("t").find("60 200") != std::string::npos; }));

    Json no_cwd = spawn;
    no_cwd.erase("cwd");
    no_cwd["id"] = "u";
    o = call("pty_spawn", no_cwd);
    EXPECT_EQ(o.error, "invalid args `cwd` for command `pty_spawn`: command pty_spawn missing required key cwd");
    // A spawn that failed decoding never started session u, so writing to it finds nothing
    // running.
    EXPECT_EQ(call("pty_write", {{"id", "u"}, {"data", "x"}}).error, "session is not running");

    EXPECT_EQ(call("PTY_SPAWN", spawn).error, "command PTY_SPAWN not found");
    o = call("pty_kill", {{"id", "t"}, {"force", true}});
    EXPECT_TRUE(o.ok) << o.error;
    EXPECT_EQ(o.value, nullptr);
}
#endif

TEST_F(CommandTableTest, DeferredOperationsAnswerLaterOrFailOnBadArguments) {
    Respond kept;
    // A deferred handler keeps its Respond to answer later. A decoding error thrown before that
    // still answers the call with an error.
    core.commands().add_deferred("dialog.confirm", [&](const Args& args, Respond respond) {
        args.text("message");
        kept = std::move(respond);
    });
    auto result = std::make_shared<std::optional<Outcome>>();
    core.commands().dispatch("dialog.confirm", Json{{"message", "sure?"}},
                             [result](Outcome o) { *result = std::move(o); });
    // Nothing arrives until the kept responder is called, and then the answer reaches the callback
    // at once.
    EXPECT_FALSE(result->has_value());
    ASSERT_TRUE(kept);
    kept(Outcome::success(true));
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->value, true);

    Outcome bad = call("dialog.confirm", Json{{"title", "t"}});
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(
        bad.error,
        "invalid args `message` for command `dialog.confirm`: command dialog.confirm missing required key message");
}

TEST(Args, HasSeesPresentNonNullKeysOnly) {
    const Json object = {{"a", "x"}, {"b", nullptr}};
    // has counts a key only when it is present and not null. A null object has no keys.
    Args args(object, "cmd");
    EXPECT_TRUE(args.has("a"));
    EXPECT_FALSE(args.has("b"));
    EXPECT_FALSE(args.has("c"));
    const Json none = nullptr;
    EXPECT_FALSE(Args(none, "cmd").has("a"));
}

}  // namespace
}  // namespace vexlor
