#include "lib/host_core.hpp"

#include "git/repo_status.hpp"
#include "git/worktrees.hpp"
#include "lib/app_info.hpp"
#include "lib/project_files.hpp"

namespace vexlor {

HostCore::HostCore(MainLoop& loop, EventSink& events)
    : loop_(loop), events_(events), pool_(4), commands_(loop, pool_) {
    register_app_commands(commands_);
    register_repo_commands(commands_);
    register_worktree_commands(commands_);
    register_file_commands(commands_);
}

HostCore::~HostCore() { kill_all_sessions(); }

void HostCore::kill_all_sessions() {}

}  // namespace vexlor
