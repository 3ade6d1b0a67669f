/*
 * Reads the token usage of coding-agent CLI sessions from the records those programs write, and
 * reports it per agent through the agent_usage command. UsageWatch::poll goes through a project's
 * agent records and finds a session id for programs that choose their own, saving it to the
 * record. It then locates the session's file and keeps one UsageTail per provider/session key, so
 * later polls read only what was appended. UsageTail parses JSON lines in the claude, codex,
 * gemini or qwen format, or a whole Gemini .json document, into a Usage whose fields stay null
 * until a figure is seen. opencode sessions are summed afresh from its SQLite database on every
 * poll.
 */
#include "agents/usage.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sqlite3.h>

#include "agents/agent_records.hpp"
#include "bridge/cli_catalog.hpp"
#include "bridge/command_table.hpp"

namespace vexlor {

namespace fs = std::filesystem;

namespace {

// A line longer than this (a huge tool output) is skipped rather than held in memory.
constexpr std::size_t longest_line = 8u << 20;
// A whole-file record larger than this is left unread rather than held in memory.
constexpr std::uintmax_t largest_document = 64u << 20;

// A non-object, a missing key, a non-integer or a negative value all read as absent, so callers
// can fall back with value_or(0) and never subtract a negative figure.
std::optional<std::uint64_t> count_at(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return std::nullopt;
    const auto value = it->get<long long>();
    if (value < 0) return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

Json number_or_null(const std::optional<std::uint64_t>& n) { return n ? Json(*n) : Json(nullptr); }

// A non-empty variable wins, else $HOME joined with the given folder. An empty result means
// neither is set, and every finder treats an empty home as nothing to search.
std::string env_or_home(const char* variable, const char* under_home) {
    if (const char* v = std::getenv(variable); v && *v) return v;
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/" + under_home;
    return {};
}

// "2026-12-16T20:40:14.123Z" as epoch milliseconds; nullopt for anything else.
std::optional<long long> iso_ms(const std::string& text) {
    int y, mo, d, h, mi;
    double s;
    // Only the date is validated, through day.ok(): month 13 or the 31st of a 30-day month gives
    // nullopt, while hours and minutes are taken as read. The seconds may carry a fraction:
    // 01:02:03.5 adds (3600 + 120) * 1000 + 3500 = 3723500 ms to midnight, and sub-millisecond
    // parts are truncated.
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lfZ", &y, &mo, &d, &h, &mi, &s) != 6) return std::nullopt;
    using namespace std::chrono;
    const year_month_day day{year{y}, month{static_cast<unsigned>(mo)}, std::chrono::day{static_cast<unsigned>(d)}};
    if (!day.ok()) return std::nullopt;
    const auto base = sys_days{day}.time_since_epoch();
    return duration_cast<milliseconds>(base).count() + (h * 3600LL + mi * 60LL) * 1000LL +
           static_cast<long long>(s * 1000.0);
}

// When a file was last written, in epoch milliseconds; 0 if it cannot be read.
long long modified_ms(const fs::path& file) {
    std::error_code error;
    const auto at = fs::last_write_time(file, error);
    if (error) return 0;
    // Converting from the file clock to the system clock puts the result on the same epoch as the
    // started_at values it is compared with.
    const auto system = std::chrono::file_clock::to_sys(at);
    return std::chrono::duration_cast<std::chrono::milliseconds>(system.time_since_epoch()).count();
}

// Reads only the first line, the session header of a JSON-lines record, so a long session file is
// not loaded to identify it.
std::optional<Json> first_line_json(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    Json value = Json::parse(line, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<std::string> whole_document(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    // The size cap keeps a huge record out of memory; an unreadable size is treated the same way.
    if (error || size > largest_document) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    // Shrinking to gcount keeps the text correct if the file got shorter between the size check
    // and the read.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

}  // namespace

// Unknown figures become JSON null rather than 0, so the reply tells "not reported" apart from a
// real zero.
Json usage_json(const Usage& u) {
    Json out = Json::object();
    out["input"] = number_or_null(u.input);
    out["output"] = number_or_null(u.output);
    out["cache_read"] = number_or_null(u.cache_read);
    out["cache_write"] = number_or_null(u.cache_write);
    out["total"] = number_or_null(u.total);
    out["context_used"] = number_or_null(u.context_used);
    out["context_window"] = number_or_null(u.context_window);
    return out;
}

// Document stamp and size are left alone because feed_document calls reset right after
// poll_document records them. Clearing them would make every poll re-read an unchanged file.
void UsageTail::reset() {
    offset_ = 0;
    partial_.clear();
    skipping_ = false;
    usage_ = {};
    last_message_.clear();
    last_in_ = last_out_ = last_read_ = last_write_ = 0;
    gemini_messages_.clear();
    gemini_latest_.clear();
}

void UsageTail::poll_document(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return;
    const auto changed = fs::last_write_time(path, error);
    if (error) return;
    // The raw tick count is only compared for equality, so its clock's epoch does not matter.
    const std::int64_t stamp = changed.time_since_epoch().count();
    if (document_stamp_ == stamp && document_size_ == size) return;
    const auto text = whole_document(path);
    if (!text) return;
    // The stamp is recorded only after a successful read, so a file that could not be read is
    // tried again on the next poll.
    document_stamp_ = stamp;
    document_size_ = size;
    feed_document(*text);
}

void UsageTail::feed_document(std::string_view text) {
    const Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return;
    // Replaying the whole document from a clean state keeps each poll's figures equal to the
    // document's, instead of adding them to the last poll's.
    reset();
    if (document.contains("messages") && document["messages"].is_array())
        for (const Json& message : document["messages"]) take_gemini_message(message);
}

void UsageTail::take_gemini_message(const Json& message) {
    // Only messages of type "gemini" with a non-empty string id and a tokens object count. Each
    // id's figures are stored so a message written again replaces its earlier contribution rather
    // than adding to it.
    if (!message.is_object() || message.value("type", "") != "gemini") return;
    const auto id = message.find("id");
    const auto tokens = message.find("tokens");
    if (id == message.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) return;
    if (tokens == message.end() || !tokens->is_object()) return;
    const Json& t = *tokens;
    GeminiTokens now;
    // The prompt count holds the cached part; the figures here keep fresh input apart.
    const std::uint64_t prompt = count_at(t, "input").value_or(0);
    now.cached = std::min(prompt, count_at(t, "cached").value_or(0));
    now.input = prompt - now.cached;
    // Thinking is output the model was paid for, as in the other programs' output figures.
    now.output = count_at(t, "output").value_or(0) + count_at(t, "thoughts").value_or(0);
    now.total = count_at(t, "total").value_or(0);
    // Example: input 1000, cached 300, output 50, thoughts 20 and no total give cached 300, input
    // 700, output 70 and total 700 + 70 + tool. The cached part is left out of this fallback
    // total.
    if (now.total == 0) now.total = now.input + now.output + count_at(t, "tool").value_or(0);

    const std::string& key = id->get_ref<const std::string&>();
    // try_emplace stores the figures only the first time. On a repeat, the stored figures are
    // subtracted before the new ones are added. The dereferences are sound because the first
    // sighting of any id already set all four fields, and reset clears the map and usage_
    // together.
    auto [it, first] = gemini_messages_.try_emplace(key, now);
    if (!first) {
        *usage_.input -= it->second.input;
        *usage_.output -= it->second.output;
        *usage_.cache_read -= it->second.cached;
        *usage_.total -= it->second.total;
        it->second = now;
    }
    usage_.input = usage_.input.value_or(0) + now.input;
    usage_.output = usage_.output.value_or(0) + now.output;
    usage_.cache_read = usage_.cache_read.value_or(0) + now.cached;
    usage_.total = usage_.total.value_or(0) + now.total;
    // The prompt of the latest answer is what the model holds; an earlier message written again
    // (a tool's result arriving) does not move that back.
    if (first || key == gemini_latest_) {
        gemini_latest_ = key;
        usage_.context_used = prompt;
    }
}

void UsageTail::poll(const std::string& path) {
    // Gemini's older whole-file .json record is re-read in full when it changes; every other
    // record is tailed as appended lines.
    if (format_ == UsageFormat::gemini && path.ends_with(".json")) {
        poll_document(path);
        return;
    }
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error) return;
    // A file shorter than what was already read has been truncated or replaced, so counting starts
    // over from its start.
    if (size < offset_) reset();
    if (size == offset_) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    in.seekg(static_cast<std::streamoff>(offset_));
    // Reading in 64 KiB chunks means a line can span chunks. partial_ carries the unfinished part
    // across chunks, and across polls too, since offset_ already points past it.
    std::string chunk(64 * 1024, '\0');
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        offset_ += got;
        std::string_view rest(chunk.data(), got);
        while (!rest.empty()) {
            const auto end = rest.find('\n');
            const std::string_view piece = rest.substr(0, end);
            if (!skipping_) {
                // A line that would grow past 8 MiB is dropped, and the rest of it is skipped
                // until its newline, so one huge tool output cannot hold memory.
                if (partial_.size() + piece.size() > longest_line) {
                    partial_.clear();
                    skipping_ = true;
                } else {
                    partial_.append(piece);
                }
            }
            if (end == std::string_view::npos) break;
            // Only complete lines are parsed. skipping_ is cleared at each newline, so skipping
            // covers just the oversized line.
            if (!skipping_) feed_line(partial_);
            partial_.clear();
            skipping_ = false;
            rest.remove_prefix(end + 1);
        }
    }
}

void UsageTail::feed_line(std::string_view line) {
    const Json entry = Json::parse(line, nullptr, false);
    if (entry.is_discarded() || !entry.is_object()) return;
    if (format_ == UsageFormat::gemini) {
        // A metadata record may carry the whole list of messages again; rewinds and patches change
        // what the conversation holds, not what was spent, so the tokens stay counted.
        const Json& set = entry.contains("$set") ? entry["$set"] : entry;
        if (set.is_object() && set.contains("messages") && set["messages"].is_array()) {
            for (const Json& message : set["messages"]) take_gemini_message(message);
            return;
        }
        take_gemini_message(entry);
        return;
    }
    if (format_ == UsageFormat::qwen) {
        // One record per answer, its prompt count holding the cached part.
        if (entry.value("type", "") != "assistant" || !entry.contains("usageMetadata")) return;
        const Json& u = entry["usageMetadata"];
        const std::uint64_t prompt = count_at(u, "promptTokenCount").value_or(0);
        const std::uint64_t cached = std::min(prompt, count_at(u, "cachedContentTokenCount").value_or(0));
        const std::uint64_t out =
            count_at(u, "candidatesTokenCount").value_or(0) + count_at(u, "thoughtsTokenCount").value_or(0);
        usage_.input = usage_.input.value_or(0) + (prompt - cached);
        usage_.cache_read = usage_.cache_read.value_or(0) + cached;
        usage_.output = usage_.output.value_or(0) + out;
        usage_.total = usage_.total.value_or(0) + count_at(u, "totalTokenCount").value_or(prompt + out);
        usage_.context_used = prompt;
        return;
    }
    if (format_ == UsageFormat::claude) {
        if (entry.value("type", "") != "assistant") return;
        const Json& message = entry.contains("message") ? entry["message"] : Json();
        if (!message.is_object() || !message.contains("usage")) return;
        const Json& u = message["usage"];
        const std::uint64_t in = count_at(u, "input_tokens").value_or(0);
        const std::uint64_t out = count_at(u, "output_tokens").value_or(0);
        const std::uint64_t read = count_at(u, "cache_read_input_tokens").value_or(0);
        const std::uint64_t write = count_at(u, "cache_creation_input_tokens").value_or(0);
        const std::string id = message.value("id", "");
        // A repeat of the last message replaces its figures instead of adding them again.
        if (!id.empty() && id == last_message_) {
            *usage_.input -= last_in_;
            *usage_.output -= last_out_;
            *usage_.cache_read -= last_read_;
            *usage_.cache_write -= last_write_;
        }
        usage_.input = usage_.input.value_or(0) + in;
        usage_.output = usage_.output.value_or(0) + out;
        usage_.cache_read = usage_.cache_read.value_or(0) + read;
        usage_.cache_write = usage_.cache_write.value_or(0) + write;
        // The total is rebuilt from the four running sums rather than accumulated, so replacing a
        // repeated message keeps it consistent.
        usage_.total = *usage_.input + *usage_.output + *usage_.cache_read + *usage_.cache_write;
        // What the model saw for its latest answer fills its context.
        usage_.context_used = in + read + write;
        last_message_ = id;
        last_in_ = in, last_out_ = out, last_read_ = read, last_write_ = write;
        return;
    }
    // Any other format is read as Codex: only event_msg records whose payload is a token_count
    // with an info object count.
    if (entry.value("type", "") != "event_msg") return;
    const Json& payload = entry.contains("payload") ? entry["payload"] : Json();
    if (!payload.is_object() || payload.value("type", "") != "token_count") return;
    const Json& info = payload.contains("info") ? payload["info"] : Json();
    if (!info.is_object()) return;
    // Codex writes running totals, so the latest entry is the whole figure.
    if (info.contains("total_token_usage")) {
        const Json& t = info["total_token_usage"];
        // Its input count holds the cached part; the figures here keep fresh input apart.
        usage_.cache_read = count_at(t, "cached_input_tokens");
        usage_.input = count_at(t, "input_tokens");
        // The min keeps the subtraction from wrapping: input 5000 with cached 3000 becomes fresh
        // input 2000 and cache_read 3000.
        if (usage_.input && usage_.cache_read) *usage_.input -= std::min(*usage_.input, *usage_.cache_read);
        usage_.output = count_at(t, "output_tokens");
        usage_.total = count_at(t, "total_tokens");
        if (!usage_.total && usage_.input && usage_.output) usage_.total = *usage_.input + *usage_.output;
    }
    // The last turn's input count, cached part included, is taken as what fills the context.
    if (info.contains("last_token_usage")) usage_.context_used = count_at(info["last_token_usage"], "input_tokens");
    // The window is only overwritten when a record states it, so an entry without one keeps the
    // earlier value.
    if (auto window = count_at(info, "model_context_window")) usage_.context_window = window;
}

std::string claude_home() { return env_or_home("CLAUDE_CONFIG_DIR", ".claude"); }
std::string codex_home() { return env_or_home("CODEX_HOME", ".codex"); }

// Both GEMINI_CLI_HOME and HOME get "/.gemini" appended; an empty result means neither is set.
std::string gemini_home() {
    const char* base = std::getenv("GEMINI_CLI_HOME");
    if (!base || !*base) base = std::getenv("HOME");
    return base && *base ? std::string(base) + "/.gemini" : std::string();
}

std::optional<std::string> claude_transcript(const std::string& home, const std::string& session) {
    if (home.empty() || session.empty()) return std::nullopt;
    std::error_code error;
    // Each project folder is tried for the session's transcript, and the first match wins. An
    // iteration error ends the search with nothing found.
    for (fs::directory_iterator it(fs::path(home) / "projects", error), end; !error && it != end; it.increment(error)) {
        const fs::path candidate = it->path() / (session + ".jsonl");
        if (fs::is_regular_file(candidate, error)) return candidate.string();
    }
    return std::nullopt;
}

std::optional<std::string> codex_session_file(const std::string& home, const std::string& session) {
    if (home.empty() || session.empty()) return std::nullopt;
    const std::string suffix = "-" + session + ".jsonl";
    std::error_code error;
    for (fs::recursive_directory_iterator it(fs::path(home) / "sessions", error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The name must be longer than the suffix, so "rollout-" with the session suffix but
        // nothing between them still matches only when some text precedes it.
        if (name.starts_with("rollout-") && name.size() > suffix.size() && name.ends_with(suffix))
            return it->path().string();
    }
    return std::nullopt;
}

std::optional<std::string> gemini_session_file(const std::string& home, const std::string& session) {
    // File names carry only the first 8 characters of the session id, so the header inside each
    // candidate is checked against the full id.
    if (home.empty() || session.size() < 8) return std::nullopt;
    const std::string short_id = session.substr(0, 8);
    std::optional<std::string> older;
    std::error_code error;
    for (fs::directory_iterator project(fs::path(home) / "tmp", error), end; !error && project != end;
         project.increment(error)) {
        std::error_code inner;
        for (fs::directory_iterator it(project->path() / "chats", inner); !inner && it != end; it.increment(inner)) {
            const std::string name = it->path().filename().string();
            if (!name.starts_with("session-")) continue;
            if (name.ends_with("-" + short_id + ".jsonl")) {
                const auto first = first_line_json(it->path());
                // A .jsonl match is returned at once. A .json match is only kept as a fallback, so
                // the newer .jsonl record wins whichever is listed first.
                if (first && first->is_object() && first->value("sessionId", "") == session) return it->path().string();
            } else if (!older && name.ends_with("-" + short_id + ".json")) {
                const auto text = whole_document(it->path());
                const Json document = text ? Json::parse(*text, nullptr, false) : Json();
                if (document.is_object() && document.value("sessionId", "") == session) older = it->path().string();
            }
        }
    }
    return older;
}

std::string qwen_home() {
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) + "/.qwen" : std::string();
}

std::string opencode_database() {
    // With XDG_DATA_HOME unset, the database sits under $HOME/.local/share/opencode.
    const std::string data = env_or_home("XDG_DATA_HOME", ".local/share");
    return data.empty() ? std::string() : data + "/opencode/opencode.db";
}

std::optional<std::string> qwen_session_file(const std::string& home, const std::string& session) {
    if (home.empty() || session.empty()) return std::nullopt;
    std::error_code error;
    for (fs::directory_iterator it(fs::path(home) / "projects", error), end; !error && it != end; it.increment(error)) {
        const fs::path candidate = it->path() / "chats" / (session + ".jsonl");
        if (fs::is_regular_file(candidate, error)) return candidate.string();
    }
    return std::nullopt;
}

// Scans every *.runtime.json for a run in this folder that started no earlier than started_ms. The
// earliest such run wins, so a later session in the same folder is not taken.
std::optional<std::string> find_qwen_session(const std::string& home, const std::string& folder, long long started_ms) {
    if (home.empty() || folder.empty()) return std::nullopt;
    std::optional<std::string> best;
    double best_at = 0;
    std::error_code error;
    for (fs::directory_iterator project(fs::path(home) / "projects", error), end; !error && project != end;
         project.increment(error)) {
        std::error_code inner;
        for (fs::directory_iterator it(project->path() / "chats", inner); !inner && it != end; it.increment(inner)) {
            if (!it->path().filename().string().ends_with(".runtime.json")) continue;
            const auto text = whole_document(it->path());
            const Json run = text ? Json::parse(*text, nullptr, false) : Json();
            if (!run.is_object() || run.value("work_dir", "") != folder) continue;
            const std::string id = run.value("session_id", "");
            const auto at = run.find("started_at");
            if (id.empty() || at == run.end() || !at->is_number()) continue;
            // started_at is read as seconds and scaled to milliseconds: 12.5 becomes 12500,
            // comparable with started_ms.
            const double ms = at->get<double>() * 1000.0;
            if (ms < static_cast<double>(started_ms)) continue;
            if (!best || ms < best_at) best = id, best_at = ms;
        }
    }
    return best;
}

namespace {

// A read-only connection to another program's database, closed when done; it may be mid-write.
struct ReadOnlyDatabase {
    sqlite3* db = nullptr;
    explicit ReadOnlyDatabase(const std::string& path) {
        std::error_code error;
        if (path.empty() || !fs::is_regular_file(path, error)) return;
        // A failed open can still leave a handle that needs closing, so it is closed and set to
        // null. each then returns false for this connection.
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            db = nullptr;
            return;
        }
        // Waits up to 2000 ms for the other program's write lock instead of failing at once.
        sqlite3_busy_timeout(db, 2000);
    }
    // Closing a null handle does nothing, so a failed open needs no special case here.
    ~ReadOnlyDatabase() { sqlite3_close(db); }
    // Copies are deleted because the struct owns the handle, and two copies would close it twice.
    ReadOnlyDatabase(const ReadOnlyDatabase&) = delete;
    ReadOnlyDatabase& operator=(const ReadOnlyDatabase&) = delete;

    // Runs `sql` with text and number parameters in order, calling `row` for each result row;
    // false when the query could not run (no such table: another version of the program).
    template <typename Row>
    bool each(const char* sql, std::initializer_list<std::string> texts, std::optional<long long> number, Row row) {
        // Texts bind to ?1, ?2 and onward in order, and the number takes the next index. Only
        // column 0 of each row reaches `row`, with a NULL column as an empty view. A step that
        // ends in anything but SQLITE_DONE returns false, even after some rows were delivered.
        if (!db) return false;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return false;
        int index = 1;
        for (const std::string& text : texts)
            sqlite3_bind_text(statement, index++, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        if (number) sqlite3_bind_int64(statement, index, *number);
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            row(text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, 0)))
                     : std::string_view());
        }
        sqlite3_finalize(statement);
        return rc == SQLITE_DONE;
    }
};

}  // namespace

std::optional<std::string> find_opencode_session(const std::string& database, const std::string& folder,
                                                 long long started_ms) {
    ReadOnlyDatabase db(database);
    std::optional<std::string> found;
    db.each(
        "SELECT id FROM session WHERE directory = ?1 AND parent_id IS NULL AND time_created >= ?2 "
        "ORDER BY time_created LIMIT 1",
        {folder}, started_ms, [&](std::string_view id) { found = std::string(id); });
    return found;
}

// Every assistant message of the session is summed again on each poll. An unopenable database or a
// failed query gives nullopt, so the agent gets no entry in the reply.
std::optional<Usage> opencode_usage(const std::string& database, const std::string& session) {
    ReadOnlyDatabase db(database);
    Usage usage;
    const bool read = db.each("SELECT data FROM message WHERE session_id = ?1 ORDER BY time_created", {session},
                              std::nullopt, [&](std::string_view data) {
                                  const Json message = Json::parse(data, nullptr, false);
                                  if (!message.is_object() || message.value("role", "") != "assistant") return;
                                  const auto tokens = message.find("tokens");
                                  if (tokens == message.end() || !tokens->is_object()) return;
                                  const Json& t = *tokens;
                                  const Json& cache = t.contains("cache") ? t["cache"] : Json();
                                  const std::uint64_t in = count_at(t, "input").value_or(0);
                                  const std::uint64_t out =
                                      count_at(t, "output").value_or(0) + count_at(t, "reasoning").value_or(0);
                                  const std::uint64_t cache_read = count_at(cache, "read").value_or(0);
                                  const std::uint64_t cache_write = count_at(cache, "write").value_or(0);
                                  usage.input = usage.input.value_or(0) + in;
                                  usage.output = usage.output.value_or(0) + out;
                                  usage.cache_read = usage.cache_read.value_or(0) + cache_read;
                                  usage.cache_write = usage.cache_write.value_or(0) + cache_write;
                                  usage.total = usage.total.value_or(0) + in + out + cache_read + cache_write;
                                  // A message that reports no input leaves context_used at the
                                  // previous message's figure.
                                  if (in + cache_read + cache_write > 0)
                                      usage.context_used = in + cache_read + cache_write;
                              });
    if (!read) return std::nullopt;
    return usage;
}

// Only programs that choose their own session id are searched for. Those whose id the host
// chooses, or an unknown provider, give nullopt.
std::optional<std::string> find_own_session(const std::string& provider, const std::string& folder,
                                            long long started_ms) {
    const CliEntry* cli = find_cli(provider);
    if (!cli || cli->host_chooses_id) return std::nullopt;
    switch (cli->records) {
    case SessionRecords::codex: return find_codex_session(codex_home(), folder, started_ms);
    case SessionRecords::qwen: return find_qwen_session(qwen_home(), folder, started_ms);
    case SessionRecords::opencode: return find_opencode_session(opencode_database(), folder, started_ms);
    default: return std::nullopt;
    }
}

std::optional<std::string> find_codex_session(const std::string& home, const std::string& folder,
                                              long long started_ms) {
    if (home.empty() || folder.empty()) return std::nullopt;
    std::optional<std::string> best;
    long long best_ms = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(fs::path(home) / "sessions", error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with("rollout-") || !name.ends_with(".jsonl")) continue;
        // The usage poll asks until the session exists: files untouched since the start are older
        // sessions, and are not opened.
        if (modified_ms(it->path()) < started_ms) continue;
        const auto first = first_line_json(it->path());
        if (!first || !first->is_object() || first->value("type", "") != "session_meta") continue;
        const Json& meta = (*first)["payload"];
        if (!meta.is_object() || meta.value("cwd", "") != folder) continue;
        const std::string id = meta.value("id", "");
        // The timestamp comes from the payload, else from the record itself. A session that began
        // before the agent did is skipped, and of the rest the earliest wins.
        const auto at = iso_ms(meta.value("timestamp", first->value("timestamp", "")));
        if (id.empty() || !at || *at < started_ms) continue;
        if (!best || *at < best_ms) best = id, best_ms = *at;
    }
    return best;
}

Json UsageWatch::poll(const std::string& project) {
    Json out = Json::object();
    // The homes are read from the environment before taking the lock; the lock then guards
    // watched_ for the rest of the poll.
    const std::string claude = claude_home();
    const std::string codex = codex_home();
    const std::string gemini = gemini_home();
    const std::string qwen = qwen_home();
    std::lock_guard lock(mutex_);
    for (const Json& record : records_.list(project)) {
        const std::string provider = record.value("provider", "");
        const std::string agent = record.value("id", "");
        std::string session = record.value("session", "");
        // A program that names its own session has written it down somewhere by its first answer.
        if (session.empty()) {
            const auto found = find_own_session(provider, record.value("folder", ""), record.value("started_at", 0LL));
            if (!found) continue;
            session = *found;
            try {
                // The found id is saved to the record, so later polls skip the search.
                records_.update_host_fields(project, agent, {{"session", session}});
            } catch (const CommandError&) {
                continue;  // forgotten meanwhile
            }
        }
        const CliEntry* cli = find_cli(provider);
        const SessionRecords records = cli ? cli->records : SessionRecords::none;
        // opencode keeps no file to tail, so it is read from the database on every poll and never
        // enters watched_.
        if (records == SessionRecords::opencode) {
            if (auto usage = opencode_usage(opencode_database(), session)) out[agent] = usage_json(*usage);
            continue;
        }
        UsageFormat format;
        switch (records) {
        case SessionRecords::claude: format = UsageFormat::claude; break;
        case SessionRecords::codex: format = UsageFormat::codex; break;
        case SessionRecords::gemini: format = UsageFormat::gemini; break;
        case SessionRecords::qwen: format = UsageFormat::qwen; break;
        default: continue;
        }
        // The key includes the provider, so equal session ids from two programs do not share a
        // tail.
        const std::string key = provider + "/" + session;
        auto it = watched_.find(key);
        // A newer Gemini CLI resuming an older session carries it on in a .jsonl beside the .json.
        std::error_code ignored;
        if (it != watched_.end() && it->second.path.ends_with(".json") && fs::exists(it->second.path + "l", ignored))
            it->second = Watched{UsageTail(format), it->second.path + "l"};
        if (it == watched_.end()) {
            // Until the program writes its first record there is no file to watch.
            std::optional<std::string> file;
            switch (format) {
            case UsageFormat::claude: file = claude_transcript(claude, session); break;
            case UsageFormat::codex: file = codex_session_file(codex, session); break;
            case UsageFormat::gemini: file = gemini_session_file(gemini, session); break;
            case UsageFormat::qwen: file = qwen_session_file(qwen, session); break;
            }
            // The agent is left out of the reply until its record file exists.
            if (!file) continue;
            it = watched_.emplace(key, Watched{UsageTail(format), *file}).first;
        }
        // The tail reads only what was appended since the last poll, and the reply reports its
        // running figures.
        it->second.tail.poll(it->second.path);
        out[agent] = usage_json(it->second.tail.usage());
    }
    return out;
}

void register_usage_commands(CommandTable& table, UsageWatch& watch) {
    // The command keeps a reference to watch, so the UsageWatch must outlive the table.
    table.add_async("agent_usage", [&watch](const Args& a) { return watch.poll(a.text("project")); });
}

}  // namespace vexlor
