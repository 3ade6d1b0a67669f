#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/kept_values.hpp"

struct sqlite3;

namespace vexlor {

// The host's state (projects, layout, agents, trust answers, running sessions) in an SQLite
// database in WAL mode, shared by every host of the user. The members of an object value are rows
// of their own, and a change rewrites only the rows it changed, in one small transaction: saving
// one project's agents costs the same with a thousand other projects kept. The schema carries a
// version; opening runs the migrations up to this release's, the first of which imports the JSON
// file of earlier releases and keeps that file beside it as a backup. A database that cannot be
// read (damaged, or of a newer schema) is moved aside with a notice, never emptied in place.
class StateDatabase : public KeptValues {
public:
    // `name` in `folder`; `earlier_file` is the JSON file earlier releases kept there.
    StateDatabase(std::string folder, const std::string& name, std::string earlier_file);
    ~StateDatabase() override;
    StateDatabase(const StateDatabase&) = delete;
    StateDatabase& operator=(const StateDatabase&) = delete;

    using KeptValues::update;
    Json get(const std::string& key) const override;
    Json get(const std::string& key, const std::string& member) const override;
    Json all() const override;
    void update(const std::string& key, const std::function<void(Json&)>& change) override;
    void update(const std::string& key, const std::string& member, const std::function<void(Json&)>& change) override;
    const std::string& path() const override { return path_; }
    std::vector<std::string> take_notices() override;

    static constexpr int schema_version = 1;

private:
    // Opens the database when it is not open yet; false when it cannot be (the reason is kept).
    bool open() const;
    bool try_open() const;
    void set_aside(const std::string& why) const;
    void migrate() const;
    void import_earlier() const;
    // Runs `work` in a transaction that holds off other hosts' writes; throws with the reason.
    void write(const std::function<void()>& work);
    Json read_value(const std::string& key) const;
    void write_value(const std::string& key, const Json& before, const Json& after);

    const std::string folder_;
    const std::string path_;
    const std::string earlier_name_;
    const std::string earlier_path_;
    mutable std::mutex mutex_;
    mutable sqlite3* db_ = nullptr;
    mutable std::string failure_;  // why the database could not be opened, when it could not
    mutable std::vector<std::string> notices_;
    mutable std::string imported_from_;  // the earlier file, once its values are in
};

}  // namespace vexlor
