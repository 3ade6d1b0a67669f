#include "app/host_core.hpp"

#include "agents/detect.hpp"
#include "git/file_statuses.hpp"
#include "git/repo_status.hpp"
#include "git/worktrees.hpp"
#include "app/app_info.hpp"
#include "files/project_files.hpp"
#include "sessions/session_registry.hpp"

namespace vexlor {

HostCore::HostCore(MainLoop& loop, EventSink& events) : loop_(loop), events_(events), pool_(4), commands_(loop, pool_) {
    register_app_commands(commands_);
    sessions_ = std::make_unique<SessionRegistry>(events_);
    register_pty_commands(commands_, *sessions_);
    register_cli_commands(commands_);
    register_repo_commands(commands_);
    register_worktree_commands(commands_);
    register_file_commands(commands_);
    register_file_status_commands(commands_);
}

HostCore::~HostCore() { sessions_.reset(); }

void HostCore::kill_all_sessions() { sessions_->kill_all(); }

}  // namespace vexlor
