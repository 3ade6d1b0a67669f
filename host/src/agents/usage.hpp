#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace vexlor {

class AgentRecords;
class CommandTable;

// An agent's token figures as its program recorded them; a figure the records do not give stays
// unknown, and the page shows "-" for it.
// `input` is fresh input: what was read from the cache is in `cache_read` only.
struct Usage {
    std::optional<std::uint64_t> input, output, cache_read, cache_write, total;
    std::optional<std::uint64_t> context_used, context_window;
};

Json usage_json(const Usage& usage);

enum class UsageFormat { claude, codex, gemini, qwen };

// One agent's record file read from where the last read stopped: only what was appended since is
// parsed. A file that got shorter was rewritten, and is read again from its start. A file that is
// one JSON document (Gemini CLI's older session files, rewritten whole on every change) is read
// again whole, only when its size or time of change differ from the last read.
class UsageTail {
public:
    explicit UsageTail(UsageFormat format) : format_(format) {}

    void poll(const std::string& path);
    // One JSON line of the file; lines that are not JSON or not about usage are skipped.
    void feed_line(std::string_view line);
    // A whole-file record, as the older Gemini CLI session files are.
    void feed_document(std::string_view text);
    const Usage& usage() const { return usage_; }

private:
    void reset();
    void poll_document(const std::string& path);
    void take_gemini_message(const Json& message);

    UsageFormat format_;
    std::uint64_t offset_ = 0;
    std::string partial_;
    bool skipping_ = false;  // inside a line too long to keep
    Usage usage_;
    // Claude writes one entry per content block of a message, each repeating the message's usage.
    std::string last_message_;
    std::uint64_t last_in_ = 0, last_out_ = 0, last_read_ = 0, last_write_ = 0;
    // Gemini CLI writes a message again whenever it changes (its tokens arrive, a tool's result):
    // each message's latest figures, by its id, so that a repeat replaces instead of adding.
    struct GeminiTokens {
        std::uint64_t input = 0, output = 0, cached = 0, total = 0;
    };
    std::map<std::string, GeminiTokens> gemini_messages_;
    std::string gemini_latest_;  // the newest message with figures: its prompt fills the context
    std::optional<std::int64_t> document_stamp_;
    std::uint64_t document_size_ = 0;
};

// $CLAUDE_CONFIG_DIR, else ~/.claude; $CODEX_HOME, else ~/.codex; $GEMINI_CLI_HOME/.gemini, else
// ~/.gemini. Empty when there is no home.
std::string claude_home();
std::string codex_home();
std::string gemini_home();

// The transcript ~/.claude/projects/*/<session>.jsonl, if there is one.
std::optional<std::string> claude_transcript(const std::string& home, const std::string& session);
// Codex's session file for an id: sessions/YYYY/MM/DD/rollout-*-<id>.jsonl.
std::optional<std::string> codex_session_file(const std::string& home, const std::string& session);
// Gemini CLI's session file for an id: tmp/<project>/chats/session-<time>-<first 8 of id>.jsonl
// (.json from older versions, used only when there is no .jsonl) whose first record names the id.
std::optional<std::string> gemini_session_file(const std::string& home, const std::string& session);
// The id of the Codex session started in `folder` at or after `started_ms` (epoch milliseconds),
// the earliest such: what Codex recorded for an agent the host started there then.
std::optional<std::string> find_codex_session(const std::string& home, const std::string& folder, long long started_ms);

// Qwen Code's home, ~/.qwen, and OpenCode's database, $XDG_DATA_HOME/opencode/opencode.db.
std::string qwen_home();
std::string opencode_database();
// Qwen Code's chat for an id: projects/<folder>/chats/<id>.jsonl.
std::optional<std::string> qwen_session_file(const std::string& home, const std::string& session);
// The earliest session Qwen Code started in `folder` at or after `started_ms`, from the run files
// it keeps beside its chats.
std::optional<std::string> find_qwen_session(const std::string& home, const std::string& folder, long long started_ms);
// The earliest top-level OpenCode session in `folder` created at or after `started_ms`.
std::optional<std::string> find_opencode_session(const std::string& database, const std::string& folder,
                                                 long long started_ms);
// OpenCode's figures for a session, summed over its answers; nullopt when the database cannot be read.
std::optional<Usage> opencode_usage(const std::string& database, const std::string& session);
// The session id a program that names its own sessions gave the agent started in `folder` at
// `started_ms`, looked up where that program keeps it; nullopt for other programs or none yet.
std::optional<std::string> find_own_session(const std::string& provider, const std::string& folder,
                                            long long started_ms);

// Every agent's usage for a project, each record file read incrementally across calls.
class UsageWatch {
public:
    explicit UsageWatch(AgentRecords& records) : records_(records) {}
    // {agent id: usage} for the project's agents with a session id.
    Json poll(const std::string& project);

private:
    AgentRecords& records_;
    std::mutex mutex_;
    struct Watched {
        UsageTail tail;
        std::string path;  // found once, so the folders are not walked on every poll
    };
    std::map<std::string, Watched> watched_;  // by provider and session id
};

// agent_usage {project}.
void register_usage_commands(CommandTable& table, UsageWatch& watch);

}  // namespace vexlor
