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
struct Usage {
    std::optional<std::uint64_t> input, output, cache_read, cache_write, total;
    std::optional<std::uint64_t> context_used, context_window;
};

Json usage_json(const Usage& usage);

enum class UsageFormat { claude, codex };

// One agent's record file read from where the last read stopped: only what was appended since is
// parsed. A file that got shorter was rewritten, and is read again from its start.
class UsageTail {
public:
    explicit UsageTail(UsageFormat format) : format_(format) {}

    void poll(const std::string& path);
    // One JSON line of the file; lines that are not JSON or not about usage are skipped.
    void feed_line(std::string_view line);
    const Usage& usage() const { return usage_; }

private:
    void reset();

    UsageFormat format_;
    std::uint64_t offset_ = 0;
    std::string partial_;
    bool skipping_ = false;  // inside a line too long to keep
    Usage usage_;
    // Claude writes one entry per content block of a message, each repeating the message's usage.
    std::string last_message_;
    std::uint64_t last_in_ = 0, last_out_ = 0, last_read_ = 0, last_write_ = 0;
};

// $CLAUDE_CONFIG_DIR, else ~/.claude; $CODEX_HOME, else ~/.codex. Empty when there is no home.
std::string claude_home();
std::string codex_home();

// The transcript ~/.claude/projects/*/<session>.jsonl, if there is one.
std::optional<std::string> claude_transcript(const std::string& home, const std::string& session);
// Codex's session file for an id: sessions/YYYY/MM/DD/rollout-*-<id>.jsonl.
std::optional<std::string> codex_session_file(const std::string& home, const std::string& session);
// The id of the Codex session started in `folder` at or after `started_ms` (epoch milliseconds),
// the earliest such: what Codex recorded for an agent the host started there then.
std::optional<std::string> find_codex_session(const std::string& home, const std::string& folder, long long started_ms);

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
