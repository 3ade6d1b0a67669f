/*
 * Tests parse_options, which turns a list of command-line words into options or one error text.
 * Table cases cover the serve and port flags, the new-key switch, the hook subcommand and the
 * test-script option. Each case either expects the error field with an exact message or expects no
 * error and compares the parsed fields.
 */
#include <gtest/gtest.h>

#include "app/options.hpp"

namespace vexlor {
namespace {

// Both "--port N" and "--port=N" are accepted, before or after "--serve". A value above 65535 or
// with trailing non-digits such as 12ab is refused, and the text is echoed back in the message.
TEST(Options, CommandLines) {
    struct Case {
        std::vector<std::string> args;
        bool serve;
        int port;
        const char* error;  // nullptr: accepted
    };
    const Case cases[] = {
        {{}, false, 0, nullptr},
        {{"--serve"}, true, 0, nullptr},
        {{"--serve", "--port", "8123"}, true, 8123, nullptr},
        {{"--port=65535", "--serve"}, true, 65535, nullptr},
        {{"--serve", "--port"}, false, 0, "--port needs a number"},
        {{"--port", "65536"}, false, 0, "--port needs a number from 0 to 65535, not 65536"},
        {{"--port", "12ab"}, false, 0, "--port needs a number from 0 to 65535, not 12ab"},
        {{"--frobnicate"}, false, 0, "unknown option --frobnicate"},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_options(c.args);
        // For a refused line only the message is compared; the options of a failed parse are left
        // unchecked.
        if (c.error) {
            ASSERT_TRUE(parsed.error.has_value());
            EXPECT_EQ(*parsed.error, c.error);
            continue;
        }
        // The streamed *parsed.error is only evaluated when the assertion fails, which is exactly
        // when an error is present.
        ASSERT_FALSE(parsed.error.has_value()) << *parsed.error;
        EXPECT_EQ(parsed.options.serve, c.serve);
        EXPECT_EQ(parsed.options.port, c.port);
    }
}

TEST(Options, NewKeyIsAskedForOnlyByName) {
    EXPECT_TRUE(parse_options({"--serve", "--new-key"}).options.new_key);
    EXPECT_TRUE(parse_options({"--new-key", "--serve", "--port", "8123"}).options.new_key);
    EXPECT_FALSE(parse_options({"--serve"}).options.new_key);
    // Only the bare flag sets new_key; the "=yes" form is reported whole as an unknown option.
    EXPECT_EQ(parse_options({"--serve", "--new-key=yes"}).error, "unknown option --new-key=yes");
}

// "hook" is recognised only as the first word. Whatever follows the agent name is taken as the
// JSON argument, even if it looks like one of our options, and more than one is refused.
TEST(Options, HookCommand) {
    struct Case {
        std::vector<std::string> args;
        const char* agent;
        const char* json;   // nullptr: read from standard input
        const char* error;  // nullptr: accepted
    };
    const Case cases[] = {
        {{"hook", "claude"}, "claude", nullptr, nullptr},
        {{"hook", "codex", "{\"type\":\"agent-turn-complete\"}"},
         "codex",
         "{\"type\":\"agent-turn-complete\"}",
         nullptr},
        // Its argument is the agent's JSON, never an option of ours.
        {{"hook", "codex", "--serve"}, "codex", "--serve", nullptr},
        {{"hook"}, nullptr, nullptr, "hook needs the agent's name and at most one JSON argument"},
        {{"hook", "a", "b", "c"}, nullptr, nullptr, "hook needs the agent's name and at most one JSON argument"},
        {{"--serve", "hook"}, nullptr, nullptr, "unknown option hook"},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_options(c.args);
        if (c.error) {
            ASSERT_TRUE(parsed.error.has_value());
            EXPECT_EQ(*parsed.error, c.error);
            continue;
        }
        ASSERT_FALSE(parsed.error.has_value()) << *parsed.error;
        EXPECT_TRUE(parsed.options.hook);
        EXPECT_FALSE(parsed.options.serve);
        EXPECT_EQ(parsed.options.hook_agent, c.agent);
        EXPECT_EQ(parsed.options.hook_json.has_value(), c.json != nullptr);
        if (c.json) {
            EXPECT_EQ(*parsed.options.hook_json, c.json);
        }
    }
}

TEST(Options, TestScriptNeedsAFile) {
    auto parsed = parse_options({"--test-script", "page.js"});
    ASSERT_FALSE(parsed.error.has_value());
    EXPECT_EQ(parsed.options.test_script, "page.js");
    EXPECT_FALSE(parsed.options.serve);
    parsed = parse_options({"--test-script"});
    // value_or("") turns a missing error into a failed comparison rather than a bad dereference.
    EXPECT_EQ(parsed.error.value_or(""), "--test-script needs a file");
}

}  // namespace
}  // namespace vexlor
