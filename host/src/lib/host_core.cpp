/*
 * Builds the host's command table on a pool of four worker threads and registers every group of
 * bridge commands in it. The PTY state is created before its commands are registered, because they
 * are given a reference to it.
 */
#include "lib/host_core.hpp"

#include "cli/detect.hpp"
#include "git/repo_status.hpp"
#include "git/review_commands.hpp"
#include "git/worktrees.hpp"
#include "lib/app_info.hpp"
#include "lib/project_files.hpp"
#include "pty/pty_state.hpp"

namespace vexlor {

HostCore::HostCore(MainLoop& loop, EventSink& events)
    : loop_(loop), events_(events), pool_(4), commands_(loop, pool_) {
    register_app_commands(commands_);
    sessions_ = std::make_unique<PtyState>(events_);
    register_pty_commands(commands_, *sessions_);
    register_cli_commands(commands_);
    register_repo_commands(commands_);
    register_worktree_commands(commands_);
    register_review_commands(commands_, events_);
    register_file_commands(commands_);
}

// The sessions are reset explicitly, so they go before every other member, whatever the
// declaration order.
HostCore::~HostCore() { sessions_.reset(); }

void HostCore::kill_all_sessions() { sessions_->kill_all(); }

}  // namespace vexlor
