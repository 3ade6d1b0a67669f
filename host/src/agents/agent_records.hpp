#pragma once

#include <mutex>
#include <string>

#include "base/json.hpp"

namespace vexlor {

class CommandTable;
class KeptValues;
class StateFile;

// Each project's agents as the host remembers them between runs, under the state key "agents":
// {project folder: [record, ...]}. The page owns what an agent is (provider, label, assignment,
// folder, worktree, branch, last status and summary); the host owns how it runs (the program's own
// session id, its process group and start time), so a save from the page never loses those.
class AgentRecords {
public:
    explicit AgentRecords(KeptValues& state) : state_(state) {}

    Json list(const std::string& project) const;
    // Adds or updates one agent from the page's fields; returns the stored record. Throws
    // CommandError on a record without an id or provider, or with a field of the wrong type.
    Json save(const std::string& project, const Json& agent, long long now_ms);
    void forget(const std::string& project, const std::string& id);
    // The stored record, or null.
    Json find(const std::string& project, const std::string& id) const;
    // Sets host-owned fields of a stored record; throws CommandError when there is none.
    void update_host_fields(const std::string& project, const std::string& id, const Json& fields);

private:
    mutable std::mutex mutex_;  // one read-modify-write at a time
    KeptValues& state_;
};

// agents_list, agents_save, agent_forget and agent_launch; `settings` holds the custom agents.
void register_agent_commands(CommandTable& table, AgentRecords& records, const StateFile& settings);

}  // namespace vexlor
