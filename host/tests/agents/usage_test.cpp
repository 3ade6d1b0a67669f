#include "agents/usage.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"

namespace vexlor {
namespace {

using U = std::optional<std::uint64_t>;

std::string claude_line(const std::string& message_id, int in, int out, int read, int write) {
    return Json{{"type", "assistant"},
                {"sessionId", "s"},
                {"message",
                 {{"id", message_id},
                  {"role", "assistant"},
                  {"usage",
                   {{"input_tokens", in},
                    {"output_tokens", out},
                    {"cache_read_input_tokens", read},
                    {"cache_creation_input_tokens", write}}}}}}
        .dump();
}

std::string codex_count(int in, int cached, int out, int total, int last_in, int window) {
    return Json{{"timestamp", "2026-12-16T20:00:00.000Z"},
                {"type", "event_msg"},
                {"payload",
                 {{"type", "token_count"},
                  {"info",
                   {{"total_token_usage",
                     {{"input_tokens", in},
                      {"cached_input_tokens", cached},
                      {"output_tokens", out},
                      {"reasoning_output_tokens", 0},
                      {"total_tokens", total}}},
                    {"last_token_usage", {{"input_tokens", last_in}}},
                    {"model_context_window", window}}}}}}
        .dump();
}

TEST(UsageTail, FiguresFromRecordsOfEachProgram) {
    struct Case {
        const char* name;
        UsageFormat format;
        std::vector<std::string> lines;
        U input, output, cache_read, total, context_used, context_window;
    };
    const std::string user = R"({"type":"user","message":{"role":"user","content":"hi"}})";
    const Case cases[] = {
        {"no records yet", UsageFormat::claude, {}, {}, {}, {}, {}, {}, {}},
        {"claude: user lines and junk count nothing",
         UsageFormat::claude,
         {user, "not json", R"({"type":"assistant","message":{"id":"m"}})"},
         {},
         {},
         {},
         {},
         {},
         {}},
        {"claude: two answers add up; context is the latest prompt",
         UsageFormat::claude,
         {claude_line("m1", 10, 5, 100, 20), user, claude_line("m2", 3, 7, 130, 0)},
         13,
         12,
         230,
         275,
         133,
         {}},
        // One entry per content block, each repeating the message's usage: counted once.
        {"claude: repeated message counted once",
         UsageFormat::claude,
         {claude_line("m1", 10, 1, 0, 0), claude_line("m1", 10, 40, 0, 0)},
         10,
         40,
         0,
         50,
         10,
         {}},
        {"codex: running totals, latest wins",
         UsageFormat::codex,
         {R"({"type":"session_meta","payload":{"id":"x","cwd":"/p"}})",
          R"({"type":"event_msg","payload":{"type":"token_count","info":null}})",
          codex_count(1000, 800, 50, 1050, 1000, 258400), codex_count(2500, 2000, 90, 2590, 1500, 258400)},
         2500,
         90,
         2000,
         2590,
         1500,
         258400},
        {"codex: claude-shaped lines are not codex figures",
         UsageFormat::codex,
         {claude_line("m1", 10, 5, 0, 0)},
         {},
         {},
         {},
         {},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsageTail tail(c.format);
        for (const auto& line : c.lines) tail.feed_line(line);
        const Usage& u = tail.usage();
        EXPECT_EQ(u.input, c.input);
        EXPECT_EQ(u.output, c.output);
        EXPECT_EQ(u.cache_read, c.cache_read);
        EXPECT_EQ(u.total, c.total);
        EXPECT_EQ(u.context_used, c.context_used);
        EXPECT_EQ(u.context_window, c.context_window);
    }
    // Unknown figures reach the page as null, which it shows as "-".
    EXPECT_TRUE(usage_json(Usage{}).at("total").is_null());
}

TEST(UsageTail, ReadsOnlyWhatWasAppendedAndStartsOverOnARewrite) {
    test::TempDir dir;
    const std::string file = dir / "s.jsonl";
    UsageTail tail(UsageFormat::claude);
    tail.poll(file);  // not there yet
    EXPECT_FALSE(tail.usage().total);

    const std::string first = claude_line("m1", 1, 2, 0, 0) + "\n";
    const std::string second = claude_line("m2", 10, 20, 0, 0);
    std::ofstream(file, std::ios::binary) << first << second.substr(0, 30);
    tail.poll(file);
    EXPECT_EQ(tail.usage().total, U(3));
    // The rest of a half-written line completes it; the first line is not counted again.
    std::ofstream(file, std::ios::binary | std::ios::app) << second.substr(30) << "\n";
    tail.poll(file);
    tail.poll(file);
    EXPECT_EQ(tail.usage().total, U(33));

    std::ofstream(file, std::ios::binary | std::ios::trunc) << claude_line("m9", 4, 4, 0, 0) << "\n";
    tail.poll(file);
    EXPECT_EQ(tail.usage().total, U(8));
}

TEST(RecordFiles, FoundByTheProgramsSessionId) {
    test::TempDir home;
    std::filesystem::create_directories(home / "claude/projects/-p-one");
    test::write_file(home / "claude/projects/-p-one/abc.jsonl", "");
    std::filesystem::create_directories(home / "codex/sessions/2026/12/16");
    test::write_file(home / "codex/sessions/2026/12/16/rollout-2026-12-16T20-00-00-abc.jsonl", "");
    EXPECT_EQ(claude_transcript(home / "claude", "abc"), home / "claude/projects/-p-one/abc.jsonl");
    EXPECT_EQ(claude_transcript(home / "claude", "ab"), std::nullopt);
    EXPECT_EQ(claude_transcript(home / "missing", "abc"), std::nullopt);
    EXPECT_EQ(codex_session_file(home / "codex", "abc"),
              home / "codex/sessions/2026/12/16/rollout-2026-12-16T20-00-00-abc.jsonl");
    EXPECT_EQ(codex_session_file(home / "codex", "bc"), std::nullopt);
}

}  // namespace
}  // namespace vexlor
