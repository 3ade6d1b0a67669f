/*
 * Tests how token usage is read from the session records of Claude Code, Codex, Gemini CLI and
 * Qwen Code, fed line by line into UsageTail or polled from files. It also covers finding each
 * program's session file, and OpenCode's sessions and figures in its SQLite database. Helper
 * builders emit one record in each program's shape. Each case compares every Usage field, where an
 * empty optional means the figure is unknown.
 */
#include "agents/usage.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"

namespace vexlor {
namespace {

using U = std::optional<std::uint64_t>;

// Builds one assistant record; the message id is what lets a repeated entry for the same message
// replace rather than add. in, out, read and write go to input, output, cache-read and
// cache-creation counts.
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

// Builds a token_count event carrying running session totals, plus the latest prompt's input as
// last_in and the model's context window.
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

// A message as Gemini CLI's session file records it; no tokens at all when `tokens` is false.
std::string gemini_message(const std::string& id, int in, int out, int cached, int thoughts, int total,
                           bool tokens = true) {
    // The record carries model, content and an empty thoughts list alongside the token figures.
    Json message = {{"id", id},
                    {"timestamp", "2099-01-02T00:00:05.000Z"},
                    {"type", "gemini"},
                    {"content", "Done."},
                    {"thoughts", Json::array()},
                    {"model", "gemini-2.5-pro"}};
    // With tokens false the field is null, as in the first write of an answer before its figures
    // are known.
    message["tokens"] = tokens ? Json{{"input", in},          {"output", out}, {"cached", cached},
                                      {"thoughts", thoughts}, {"tool", 0},     {"total", total}}
                               : Json(nullptr);
    return message.dump();
}

// gemini_meta stands first in a record file and names the session; gemini_user is a prompt record
// with no figures.
const std::string gemini_meta =
    R"({"sessionId":"0f3c2a1e-1111-4222-8333-944445555666","projectHash":"8c00","startTime":"2099-01-02T00:00:00.000Z","lastUpdated":"2099-01-02T00:00:00.000Z","kind":"main"})";
const std::string gemini_user =
    R"({"id":"u1","timestamp":"2099-01-02T00:00:01.000Z","type":"user","content":[{"text":"hi"}]})";

TEST(UsageTail, FiguresFromRecordsOfEachProgram) {
    // The expected Usage fields for a run of lines; {} means the figure must stay unknown.
    struct Case {
        const char* name;
        UsageFormat format;
        std::vector<std::string> lines;
        U input, output, cache_read, total, context_used, context_window;
    };
    const std::string user = R"({"type":"user","message":{"role":"user","content":"hi"}})";
    // Claude trace: input 10+3=13, output 5+7=12, cache read 100+130=230. Total 13+12+230+20=275,
    // so cache writes count in the total. Context is the latest prompt, 3+130+0=133. In the
    // repeated case the later m1 entry wins: output 40, total 50. Codex takes the last totals:
    // input 2500-2000=500, context 1500.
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
        {"codex: running totals, latest wins, input less its cached part",
         UsageFormat::codex,
         {R"({"type":"session_meta","payload":{"id":"x","cwd":"/p"}})",
          R"({"type":"event_msg","payload":{"type":"token_count","info":null}})",
          codex_count(1000, 800, 50, 1050, 1000, 258400), codex_count(2500, 2000, 90, 2590, 1500, 258400)},
         500,
         90,
         2000,
         2590,
         1500,
         258400},
        // Written first without tokens, then again when they arrive, then again with a tool's
        // result after the next answer: each message counts once, with its latest figures.
        {"gemini: answers add up, repeats replace, context is the latest prompt",
         UsageFormat::gemini,
         {gemini_meta, gemini_user, gemini_message("g1", 0, 0, 0, 0, 0, false),
          R"({"$set":{"lastUpdated":"2099-01-02T00:00:06.000Z"}})", gemini_message("g1", 100, 10, 80, 5, 115),
          gemini_message("g2", 200, 20, 150, 0, 220), gemini_message("g1", 100, 10, 80, 5, 115)},
         70,
         35,
         230,
         335,
         200,
         {}},
        {"gemini: a rewind keeps what was spent",
         UsageFormat::gemini,
         {gemini_meta, gemini_message("g1", 100, 10, 0, 0, 110), R"({"$rewindTo":"u1"})",
          R"({"$patch":{"removeIds":["g1"]}})", gemini_message("g3", 40, 4, 0, 0, 44)},
         140,
         14,
         0,
         154,
         40,
         {}},
        {"gemini: the whole list of messages again, and a total left out",
         UsageFormat::gemini,
         {gemini_message("g1", 100, 10, 0, 0, 110),
          Json{{"$set",
                {{"messages", Json::array({Json::parse(gemini_message("g1", 100, 10, 0, 0, 110)),
                                           Json::parse(gemini_message("g2", 7, 3, 0, 2, 0))})}}}}
              .dump()},
         107,
         15,
         0,
         122,
         7,
         {}},
        {"gemini: other programs' lines count nothing",
         UsageFormat::gemini,
         {claude_line("m1", 10, 5, 0, 0), codex_count(1, 1, 1, 1, 1, 1), gemini_user},
         {},
         {},
         {},
         {},
         {},
         {}},
        // Each answer once, its prompt count holding the cached part.
        {"qwen: answers add up, prompt split into fresh and cached",
         UsageFormat::qwen,
         {R"({"type":"user","message":{"role":"user"}})",
          R"({"type":"assistant","usageMetadata":{"promptTokenCount":1500,"candidatesTokenCount":45,"thoughtsTokenCount":5,"totalTokenCount":1550,"cachedContentTokenCount":300}})",
          R"({"type":"tool_result"})",
          R"({"type":"assistant","usageMetadata":{"promptTokenCount":1700,"candidatesTokenCount":20,"totalTokenCount":1720,"cachedContentTokenCount":1500}})"},
         1400,
         70,
         1800,
         3270,
         1700,
         {}},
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
    // SCOPED_TRACE tags every failure inside this iteration with the case name.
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

// poll keeps the read offset between calls, holds back an incomplete last line, and restarts from
// zero when the file shrinks.
TEST(UsageTail, ReadsOnlyWhatWasAppendedAndStartsOverOnARewrite) {
    test::TempDir dir;
    const std::string file = dir / "s.jsonl";
    UsageTail tail(UsageFormat::claude);
    // A missing file leaves the figures unknown instead of failing.
    tail.poll(file);  // not there yet
    EXPECT_FALSE(tail.usage().total);

    const std::string first = claude_line("m1", 1, 2, 0, 0) + "\n";
    const std::string second = claude_line("m2", 10, 20, 0, 0);
    // Only m1 (1+2=3) is complete; the first 30 bytes of m2 have no newline yet and are held back.
    std::ofstream(file, std::ios::binary) << first << second.substr(0, 30);
    tail.poll(file);
    EXPECT_EQ(tail.usage().total, U(3));
    // The rest of a half-written line completes it; the first line is not counted again.
    std::ofstream(file, std::ios::binary | std::ios::app) << second.substr(30) << "\n";
    tail.poll(file);
    // The second poll finds nothing new: total stays 3+30=33.
    tail.poll(file);
    EXPECT_EQ(tail.usage().total, U(33));

    // Truncating to a shorter file is taken as a rewrite: total is 4+4=8 from m9 alone, not 41.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << claude_line("m9", 4, 4, 0, 0) << "\n";
    tail.poll(file);
    EXPECT_EQ(tail.usage().total, U(8));
}

// Older Gemini CLI versions rewrite one JSON document whole: it is read again only when its size
// or time of change moved.
TEST(UsageTail, AWholeDocumentIsReadAgainOnlyWhenItChanged) {
    test::TempDir dir;
    const std::string file = dir / "session-2099-01-02T00-00-0f3c2a1e.json";
    // Builds a whole-document session with one prompt and one answer whose total is input+10.
    const auto document = [](int input) {
        return Json{{"sessionId", "0f3c2a1e-1111-4222-8333-944445555666"},
                    {"messages", Json::array({Json::parse(gemini_user),
                                              Json::parse(gemini_message("g1", input, 10, 0, 0, input + 10))})}}
            .dump();
    };
    UsageTail tail(UsageFormat::gemini);
    test::write_file(file, document(100));
    tail.poll(file);
    EXPECT_EQ(tail.usage().total, U(110));

    // The same size and time: not read again, so a change that kept both goes unseen.
    const auto stamp = std::filesystem::last_write_time(file);
    // Inputs 100 and 200 serialize to the same length, so restoring the old time leaves size and
    // time both unchanged.
    test::write_file(file, document(200));
    std::filesystem::last_write_time(file, stamp);
    tail.poll(file);
    EXPECT_EQ(tail.usage().total, U(110));

    std::filesystem::last_write_time(file, stamp + std::chrono::seconds(1));
    tail.poll(file);
    // The reread replaces the earlier figures rather than adding to them: 210, not 320.
    EXPECT_EQ(tail.usage().total, U(210));
    EXPECT_EQ(tail.usage().context_used, U(200));
    // The input of 3000 makes the document longer, so the size change alone triggers a reread.
    test::write_file(file, document(3000));
    tail.poll(file);
    EXPECT_EQ(tail.usage().total, U(3010));
}

// The Claude lookup matches <id>.jsonl under any projects subfolder by whole file name, so "ab"
// misses "abc". The Codex lookup matches the id as the whole part after the rollout name's last
// dash, so "bc" misses.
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

// Gemini CLI names its file after the first 8 characters of the id only: the first record says
// whose it is.
TEST(RecordFiles, GeminiSessionFileIsTheOneWhoseRecordNamesTheId) {
    // The twin shares the first 8 characters of the id, so its file name matches; only the
    // sessionId inside tells them apart.
    test::TempDir home;
    const std::string id = "0f3c2a1e-1111-4222-8333-944445555666";
    const std::string twin = "0f3c2a1e-9999-4222-8333-944445555666";
    const auto meta = [](const std::string& session) { return Json{{"sessionId", session}}.dump() + "\n"; };
    std::filesystem::create_directories(home / "gemini/tmp/other-project/chats");
    std::filesystem::create_directories(home / "gemini/tmp/my-project/chats/" + id);
    test::write_file(home / "gemini/tmp/other-project/chats/session-2099-01-02T00-00-0f3c2a1e.jsonl", meta(twin));
    // A subagent's file in the session's own folder is not the session's.
    test::write_file(home / ("gemini/tmp/my-project/chats/" + id + "/" + id + ".jsonl"), meta(id));
    // The twin's file and the subagent file are the only candidates here, so nothing is found.
    EXPECT_EQ(gemini_session_file(home / "gemini", id), std::nullopt);

    // Only the older whole-document form: that one.
    const std::string older = home / "gemini/tmp/my-project/chats/session-2099-01-02T00-00-0f3c2a1e.json";
    test::write_file(older, Json{{"sessionId", id}, {"messages", Json::array()}}.dump());
    EXPECT_EQ(gemini_session_file(home / "gemini", id), older);
    // Carried on as records by a newer version: those.
    const std::string records = home / "gemini/tmp/my-project/chats/session-2099-01-03T10-00-0f3c2a1e.jsonl";
    test::write_file(records, meta(id) + gemini_user + "\n");
    // Once a .jsonl record file for the id exists, it is returned instead of the older .json.
    EXPECT_EQ(gemini_session_file(home / "gemini", id), records);
    EXPECT_EQ(gemini_session_file(home / "gemini", twin),
              home / "gemini/tmp/other-project/chats/session-2099-01-02T00-00-0f3c2a1e.jsonl");
    // A shortened id never equals a recorded sessionId, so nothing matches.
    EXPECT_EQ(gemini_session_file(home / "gemini", "0f3c2a1"), std::nullopt);
    EXPECT_EQ(gemini_session_file(home / "missing", id), std::nullopt);
}

// Qwen Code keeps a run file beside each chat saying where and when it started.
TEST(RecordFiles, QwenSessionFoundFromItsRunFiles) {
    test::TempDir home;
    // Writes a runtime file naming the session, its folder and its start in seconds, plus an empty
    // chat file beside it.
    const auto run = [&](const std::string& id, const std::string& folder, double started) {
        std::filesystem::create_directories(home / "qwen/projects/-p/chats");
        test::write_file(home / ("qwen/projects/-p/chats/" + id + ".runtime.json"),
                         Json{{"session_id", id}, {"work_dir", folder}, {"started_at", started}}.dump());
        test::write_file(home / ("qwen/projects/-p/chats/" + id + ".jsonl"), "");
    };
    run("before", "/p", 1000.5);
    run("mine", "/p", 2000.25);
    run("later", "/p", 3000.0);
    run("elsewhere", "/q", 1500.0);
    // The given time reads as milliseconds against started_at. 1500000 comes after "before"
    // (1000.5 s), so the earliest later start in /p wins: "mine" over "later". "elsewhere",
    // starting exactly at 1500.0, still matches. 4000000 is after every start.
    EXPECT_EQ(find_qwen_session(home / "qwen", "/p", 1500000), "mine");
    EXPECT_EQ(find_qwen_session(home / "qwen", "/q", 1500000), "elsewhere");
    EXPECT_EQ(find_qwen_session(home / "qwen", "/p", 4000000), std::nullopt);
    EXPECT_EQ(find_qwen_session(home / "missing", "/p", 0), std::nullopt);
    EXPECT_EQ(qwen_session_file(home / "qwen", "mine"), home / "qwen/projects/-p/chats/mine.jsonl");
    EXPECT_EQ(qwen_session_file(home / "qwen", "gone"), std::nullopt);
}

// OpenCode keeps its sessions and answers in one SQLite database, the tables cut down here to
// the columns read.
TEST(RecordFiles, OpenCodeSessionAndFiguresFromItsDatabase) {
    test::TempDir home;
    const std::string path = home / "opencode.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // WAL journaling matches a database the writer keeps open; the tables hold only the columns
    // the lookups read.
    const char* setup = R"(
        PRAGMA journal_mode=WAL;
        CREATE TABLE session (id TEXT PRIMARY KEY, parent_id TEXT, directory TEXT, time_created INTEGER);
        CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT, time_created INTEGER, data TEXT);
        INSERT INTO session VALUES ('ses_old', NULL, '/p', 1000), ('ses_mine', NULL, '/p', 2000),
                                   ('ses_child', 'ses_mine', '/p', 2100), ('ses_other', NULL, '/q', 2000);
        INSERT INTO message VALUES
          ('m1', 'ses_mine', 1, '{"role":"user"}'),
          ('m2', 'ses_mine', 2, '{"role":"assistant","tokens":{"input":1200,"output":45,"reasoning":5,"cache":{"read":300,"write":10}}}'),
          ('m3', 'ses_mine', 3, '{"role":"assistant","tokens":{"input":100,"output":20,"reasoning":0,"cache":{"read":1500,"write":0}}}'),
          ('m4', 'ses_other', 4, '{"role":"assistant","tokens":{"input":9}}');
    )";
    ASSERT_EQ(sqlite3_exec(db, setup, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    // From 1500 on, ses_mine is the only top-level /p session; at 2050 only ses_child follows, and
    // having a parent it does not count.
    EXPECT_EQ(find_opencode_session(path, "/p", 1500), "ses_mine");
    EXPECT_EQ(find_opencode_session(path, "/p", 2050), std::nullopt);  // only a child session since
    EXPECT_EQ(find_opencode_session(home / "missing.db", "/p", 0), std::nullopt);
    // Only ses_mine's assistant rows add up, and output includes reasoning: input 1200+100=1300,
    // output 45+5+20=70. Total 1300+70+1800+10=3180. Context is the last answer's input plus its
    // cache read, 100+1500=1600.
    const auto usage = opencode_usage(path, "ses_mine");
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->input, 1300u);
    EXPECT_EQ(usage->output, 70u);
    EXPECT_EQ(usage->cache_read, 1800u);
    EXPECT_EQ(usage->cache_write, 10u);
    EXPECT_EQ(usage->total, 3180u);
    EXPECT_EQ(usage->context_used, 1600u);
    // Read while OpenCode holds it open; a database of another shape reads as unknown.
    sqlite3_exec(db, "CREATE TABLE other (x)", nullptr, nullptr, nullptr);
    // An unknown session in a well-formed database gives figures rather than nullopt.
    EXPECT_TRUE(opencode_usage(path, "ses_none"));
    sqlite3_exec(db, "DROP TABLE message", nullptr, nullptr, nullptr);
    EXPECT_EQ(opencode_usage(path, "ses_mine"), std::nullopt);
    sqlite3_close(db);
}

}  // namespace
}  // namespace vexlor
