#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vexlor {

class CommandTable;

// The recent output of each agent's sessions, kept on disk across runs so a resumed agent shows
// what it printed before. Output pumps hand their text over and return at once; one writer thread
// appends it in batches. Each agent's file holds at least its last keep_bytes and never more than
// twice that.
class Scrollback {
public:
    static constexpr std::size_t keep_bytes = 1u << 20;

    explicit Scrollback(std::string folder);
    // Writes what is pending, then stops the writer.
    ~Scrollback();
    Scrollback(const Scrollback&) = delete;
    Scrollback& operator=(const Scrollback&) = delete;

    // Any thread. Keys that are not plausible agent ids are ignored.
    void append(const std::string& key, std::string_view text);
    // The kept output, from a line start, up to keep_bytes; what is pending is written first.
    // Empty for an unknown key.
    std::string read(const std::string& key);
    void forget(const std::string& key);

    static bool usable_key(std::string_view key);

private:
    void run();
    void write_pending(std::unique_lock<std::mutex>& lock);
    std::string path_of(const std::string& key) const;

    const std::string folder_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::string, std::string> pending_;  // under mutex_
    bool stopping_ = false;                       // under mutex_
    std::mutex files_;                            // one writer of the files at a time: the thread, or a read flushing
    std::thread writer_;
};

// scrollback_read {key}.
void register_scrollback_commands(CommandTable& table, Scrollback& scrollback);

}  // namespace vexlor
