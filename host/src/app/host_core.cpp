/*
 * Builds the host core: a state store, a worker pool of four threads and a command table, then the
 * agent records, usage watch, session ledger, scrollback, orphan reaper and session registry, each
 * registering its commands into the table as the constructor goes. readable_roots turns the kept
 * state into the folder list handed to the file commands; the lambda given there captures the
 * state by reference and rebuilds the list on each call. The destructor takes the sessions down
 * before the reaper, then clears the host files the constructor handed to use_host_files.
 */
#include "app/host_core.hpp"

#include <chrono>

#include "agents/agent_records.hpp"
#include "agents/custom_agents.hpp"
#include "agents/detect.hpp"
#include "agents/skills.hpp"
#include "agents/studio_sync.hpp"
#include "agents/project_checks.hpp"
#include "agents/usage.hpp"
#include "bridge/state_commands.hpp"
#include "git/file_statuses.hpp"
#include "git/git_safety.hpp"
#include "git/trust_commands.hpp"
#include "git/repo_status.hpp"
#include "git/review_commands.hpp"
#include "git/worktrees.hpp"
#include "git/worktree_setup.hpp"
#include "git/start_points.hpp"
#include "app/app_info.hpp"
#include "files/project_files.hpp"
#include "platform/known_folders.hpp"
#include "sessions/leftovers.hpp"
#include "sessions/orphan_reaper.hpp"
#include "sessions/scrollback.hpp"
#include "sessions/session_registry.hpp"

namespace vexlor {

namespace {

// The open and recent projects the page keeps with the host, and every folder its agents work in
// (a worktree adopted from elsewhere among them).
std::vector<std::string> readable_roots(const KeptValues& state) {
    std::vector<std::string> roots;
    auto add = [&roots](const Json& value) {
        // Non-strings and empty strings are dropped, so a missing "current" (the null default) or
        // a record without a folder adds nothing.
        if (value.is_string() && !value.get<std::string>().empty()) roots.push_back(value.get<std::string>());
    };
    const Json projects = state.get("projects");
    if (projects.is_object()) {
        add(projects.value("current", Json()));
        for (const Json& recent : projects.value("recent", Json::array())) add(recent);
    }
    const Json agents = state.get("agents");
    if (agents.is_object())
        for (const auto& [project, list] : agents.items()) {
            // Each project key is taken as a root without the emptiness check add makes; when its
            // list is not an array, that key is all the project contributes.
            roots.push_back(project);
            if (!list.is_array()) continue;
            for (const Json& record : list)
                if (record.is_object()) {
                    add(record.value("folder", Json()));
                    add(record.value("worktree", Json()));
                }
        }
    return roots;
}

}  // namespace

HostCore::HostCore(MainLoop& loop, EventSink& events)
    : loop_(loop), events_(events), state_(settings_folder(), state_folder()), pool_(4), commands_(loop, pool_) {
    use_host_files(&state_.settings(), &state_.state());
    register_app_commands(commands_);
    register_state_commands(commands_, state_, {{custom_agents_key, check_custom_agents}});
    agents_ = std::make_unique<AgentRecords>(state_.state());
    // UsageWatch keeps a reference to the agent records, so they must be built first and outlive
    // it.
    usage_ = std::make_unique<UsageWatch>(*agents_);
    register_agent_commands(commands_, *agents_, state_.settings());
    register_usage_commands(commands_, *usage_);
    ledger_ = std::make_unique<SessionLedger>(state_.state());
    ledger_->watch(std::chrono::seconds(1));
    register_leftover_commands(commands_, *ledger_);
    scrollback_ = std::make_unique<Scrollback>(state_folder() + "/scrollback");
    register_scrollback_commands(commands_, *scrollback_);
    reaper_ = std::make_unique<OrphanReaper>();
    sessions_ = std::make_unique<SessionRegistry>(events_);
    // The registry gets a raw pointer to the scrollback; scrollback_ is declared before sessions_,
    // so it is destroyed after the sessions that write into it.
    sessions_->keep_output(scrollback_.get());
    // The callback holds a raw ledger pointer; it stays valid because sessions_ is reset in the
    // destructor while ledger_ still lives.
    sessions_->on_groups([ledger = ledger_.get()](long group, const std::string& cgroup, bool started) {
        if (started)
            ledger->started(group, cgroup);
        else
            ledger->ended(group);
    });
    register_pty_commands(commands_, *sessions_);
    register_cli_commands(commands_, state_.settings());
    register_repo_commands(commands_);
    register_worktree_commands(commands_);
    register_worktree_setup_commands(commands_, skill_copy_patterns);
    register_start_point_commands(commands_);
    register_file_commands(commands_, [&state = state_.state()] { return readable_roots(state); });
    register_skill_commands(commands_);
    register_studio_commands(commands_);
    register_check_commands(commands_,
                            [](const std::string& root) { return project_commands_refusal(root, "checks"); });
    register_review_commands(commands_, events_);
    register_file_status_commands(commands_);
    register_git_trust_commands(commands_);
}

HostCore::~HostCore() {
    // Sessions end first so their threads stop before the reaper and the objects they use go;
    // use_host_files(nullptr, nullptr) then undoes the constructor's registration while state_
    // still exists.
    sessions_.reset();
    reaper_.reset();
    use_host_files(nullptr, nullptr);
}

void HostCore::kill_all_sessions() { sessions_->kill_all(); }

}  // namespace vexlor
