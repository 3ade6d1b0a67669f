#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/kept_values.hpp"
#include "base/state_database.hpp"
#include "platform/file_lock.hpp"

namespace vexlor {

// The time, in UTC, as the names files are set aside under carry it: "20261217-154500".
std::string set_aside_stamp();

// One JSON file the program keeps between runs, as {"version": N, "data": {...}}: the settings,
// which the user may edit by hand. Every change is written at once, whole or not at all; a file
// that cannot be read (damaged, or from a newer version) is moved aside under a new name and a
// notice says so, so nothing is silently emptied. Each change is made under a lock on the file,
// to the copy on disk as it is then, and reads see changes made by hand or by another host.
class StateFile : public KeptValues {
public:
    StateFile(std::string folder, const std::string& name, int version);
    StateFile(const StateFile&) = delete;
    StateFile& operator=(const StateFile&) = delete;

    using KeptValues::get;
    using KeptValues::update;
    Json get(const std::string& key) const override;
    Json all() const override;
    void update(const std::string& key, const std::function<void(Json&)>& change) override;
    const std::string& path() const override { return path_; }
    std::vector<std::string> take_notices() override;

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

// What the host keeps: settings (the user's choices, a text file) and state (projects, layout,
// agents, in a database).
class StateStore {
public:
    StateStore(const std::string& settings_folder, const std::string& state_folder);

    StateFile& settings() { return settings_; }
    KeptValues& state() { return state_; }
    std::vector<std::string> take_notices();
    // A text for the user from another part of the host, given with the files' notices.
    void add_notice(std::string text);

    // The version written into the settings file (and the state file of earlier releases); bump it
    // when their shape changes incompatibly.
    static constexpr int format_version = 1;

private:
    StateFile settings_;
    StateDatabase state_;
    std::mutex mutex_;
    std::vector<std::string> own_notices_;  // under mutex_
};

}  // namespace vexlor
