#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "platform/file_lock.hpp"

namespace vexlor {

// One JSON file the program keeps between runs, as {"version": N, "data": {...}}. Every change is
// written at once, whole or not at all; a file that cannot be read (damaged, or from a newer
// version) is moved aside under a new name and a notice says so, so nothing is silently emptied.
// Safe to use from any thread, and from two hosts of one user at once: each change is made under
// a lock on the file, to the copy on disk as it is then, and reads see the other's changes.
class StateFile {
public:
    StateFile(std::string folder, const std::string& name, int version);
    StateFile(const StateFile&) = delete;
    StateFile& operator=(const StateFile&) = delete;

    // The value under a top-level key, or null.
    Json get(const std::string& key) const;
    // The whole object.
    Json all() const;
    // Sets a top-level key (null removes it) and writes the file. Throws std::runtime_error when
    // the file cannot be written; the value in memory stays as it was then.
    void set(const std::string& key, Json value);
    // Changes the value under a key (null when there is none; left null, the key goes) as one step
    // no other host's change can come between; throws as set() does.
    void update(const std::string& key, const std::function<void(Json&)>& change);

    const std::string& path() const { return path_; }
    // Texts for the user about files set aside, each given once.
    std::vector<std::string> take_notices();

private:
    void load();
    void set_aside(const std::string& why);
    // Takes another host's changes once the file on disk is not the one last read or written.
    void refresh() const;

    const std::string folder_;
    const std::string path_;
    const int version_;
    mutable std::mutex mutex_;
    mutable Json data_ = Json::object();
    mutable FileStamp seen_;
    std::vector<std::string> notices_;
    bool writable_ = true;
};

// The host's two files: settings (the user's choices) and state (projects, layout, agents).
class StateStore {
public:
    StateStore(const std::string& settings_folder, const std::string& state_folder);

    StateFile& settings() { return settings_; }
    StateFile& state() { return state_; }
    std::vector<std::string> take_notices();
    // A text for the user from another part of the host, given with the files' notices.
    void add_notice(std::string text);

    // The version written into both files; bump it when their shape changes incompatibly.
    static constexpr int format_version = 1;

private:
    StateFile settings_;
    StateFile state_;
    std::mutex mutex_;
    std::vector<std::string> own_notices_;  // under mutex_
};

}  // namespace vexlor
