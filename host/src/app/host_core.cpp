#include "app/host_core.hpp"

#include "agents/detect.hpp"
#include "agents/skills.hpp"
#include "bridge/state_commands.hpp"
#include "git/file_statuses.hpp"
#include "git/git_safety.hpp"
#include "git/trust_commands.hpp"
#include "git/repo_status.hpp"
#include "git/review_commands.hpp"
#include "git/worktrees.hpp"
#include "app/app_info.hpp"
#include "files/project_files.hpp"
#include "platform/known_folders.hpp"
#include "sessions/session_registry.hpp"

namespace vexlor {

HostCore::HostCore(MainLoop& loop, EventSink& events)
    : loop_(loop), events_(events), state_(settings_folder(), state_folder()), pool_(4), commands_(loop, pool_) {
    use_host_files(&state_.settings(), &state_.state());
    register_app_commands(commands_);
    register_state_commands(commands_, state_);
    sessions_ = std::make_unique<SessionRegistry>(events_);
    register_pty_commands(commands_, *sessions_);
    register_cli_commands(commands_);
    register_repo_commands(commands_);
    register_worktree_commands(commands_);
    register_file_commands(commands_);
    register_skill_commands(commands_);
    register_review_commands(commands_, events_);
    register_file_status_commands(commands_);
    register_git_trust_commands(commands_);
}

HostCore::~HostCore() {
    sessions_.reset();
    use_host_files(nullptr, nullptr);
}

void HostCore::kill_all_sessions() { sessions_->kill_all(); }

}  // namespace vexlor
