#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "platform/pty.hpp"
#include "sessions/status_machine.hpp"

namespace vexlor {

class CommandTable;
class EventSink;
class Scrollback;
class SessionOutput;
class SessionStatus;
class HookChannel;

// The registry of terminal sessions under the page's ids. Commands run on the main thread; each
// session adds an output pump and an exit watcher. One lock guards the map.
class SessionRegistry {
public:
    explicit SessionRegistry(EventSink& events);
    // Ends every session and joins every thread.
    ~SessionRegistry();
    SessionRegistry(const SessionRegistry&) = delete;
    SessionRegistry& operator=(const SessionRegistry&) = delete;

    // Each throws CommandError with the text the page shows.
    // With setup commands, the terminal runs them first in the user's shell, then the program.
    // `agent` names the agent the session belongs to, for pages that attach later.
    void spawn(const std::string& id, const std::string& program, std::vector<std::string> args, const std::string& cwd,
               std::uint16_t cols, std::uint16_t rows, std::vector<std::pair<std::string, std::string>> env = {},
               const std::vector<std::string>& setup = {}, const std::string& keep = {}, const std::string& agent = {});
    void write(const std::string& id, const std::string& data);
    void resize(const std::string& id, std::uint16_t cols, std::uint16_t rows);
    void kill(const std::string& id);
    void kill_all();
    void ack(const std::string& id, std::uint64_t units);
    // A page attaches: each running session's recent output as "pty-replay", then "pty-attached"
    // {token, sessions: [{id, agent, cols, rows, status, reason, summary}]}, both with the page's
    // token. Sessions belong to the host; a page that comes and goes changes none of them.
    void attach(const std::string& token);

    bool running(const std::string& id) const;
    // A session's status and summary, also once it has ended, until its id is used again.
    Json summary(const std::string& id) const;
    // The program that agents run as their hook command, for tests; by default this one.
    void set_hook_program(const std::string& program);

    // Told of each program's process group, and the cgroup of its own when the system gave one
    // (else empty), when it starts (true) and once it has ended (false), on the thread that learns
    // it. Set before the first spawn.
    using GroupHook = std::function<void(long group, const std::string& cgroup, bool started)>;
    void on_groups(GroupHook hook) { group_hook_ = std::move(hook); }
    // Where a spawn with a `keep` key keeps its output across runs. Set before the first spawn.
    void keep_output(Scrollback* scrollback) { scrollback_ = scrollback; }

private:
    struct Entry {
        std::shared_ptr<PtyConsole> console;
        std::shared_ptr<PtyProcess> process;
        std::shared_ptr<SessionOutput> output;
        std::shared_ptr<SessionStatus> status;
        std::string agent;
        std::uint16_t cols = 0, rows = 0;
    };
    // A session's threads, joined on the main thread once both have finished.
    struct Threads {
        // Weak: the session's terminal descriptors close when its two threads end, not when the
        // next spawn joins them.
        std::weak_ptr<SessionOutput> output;
        std::thread pump, watcher;
        std::shared_ptr<std::atomic<int>> finished;
    };

    static void release(Entry& entry);
    void watch(const std::string& id, std::shared_ptr<PtyProcess> process, const std::string& cgroup,
               const std::atomic<bool>& drained, SessionStatus& status, const std::vector<std::string>& files);
    void join_finished();
    void tick_statuses();
    void take_hook(const std::string& id, const std::string& agent, const Json& event);

    EventSink& events_;
    GroupHook group_hook_;
    Scrollback* scrollback_ = nullptr;
    mutable std::mutex mutex_;
    std::map<std::string, Entry> sessions_;                           // under mutex_
    std::vector<Threads> threads_;                                    // main thread only
    std::map<std::string, std::shared_ptr<SessionStatus>> statuses_;  // under mutex_
    // Status rules that depend on quiet need a clock that runs while no output comes.
    std::mutex ticker_mutex_;
    std::condition_variable ticker_wake_;
    bool ticker_stop_ = false;  // under ticker_mutex_
    std::thread ticker_;
    std::unique_ptr<HookChannel> hooks_;
    unsigned launches_ = 0;  // main thread only
};

void register_pty_commands(CommandTable& table, SessionRegistry& state);

}  // namespace vexlor
