#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/pty.hpp"

namespace vexlor {

class CommandTable;
class EventSink;
class SessionOutput;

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
    void spawn(const std::string& id, const std::string& program, std::vector<std::string> args, const std::string& cwd,
               std::uint16_t cols, std::uint16_t rows);
    void write(const std::string& id, const std::string& data);
    void resize(const std::string& id, std::uint16_t cols, std::uint16_t rows);
    void kill(const std::string& id);
    void kill_all();
    void ack(const std::string& id, std::uint64_t units);

    bool running(const std::string& id) const;

private:
    struct Entry {
        std::unique_ptr<PtyConsole> console;
        std::shared_ptr<PtyProcess> process;
        std::shared_ptr<SessionOutput> output;
    };
    // A session's threads, joined on the main thread once both have finished.
    struct Threads {
        std::shared_ptr<SessionOutput> output;
        std::thread pump, watcher;
        std::shared_ptr<std::atomic<int>> finished;
    };

    static void release(Entry& entry);
    void watch(const std::string& id, std::shared_ptr<PtyProcess> process);
    void join_finished();

    EventSink& events_;
    mutable std::mutex mutex_;
    std::map<std::string, Entry> sessions_;  // under mutex_
    std::vector<Threads> threads_;           // main thread only
};

void register_pty_commands(CommandTable& table, SessionRegistry& state);

}  // namespace vexlor
