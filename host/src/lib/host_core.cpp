#include "lib/host_core.hpp"

#include "lib/app_info.hpp"

namespace vexlor {

HostCore::HostCore(MainLoop& loop, EventSink& events)
    : loop_(loop), events_(events), pool_(4), commands_(loop, pool_) {
    register_app_commands(commands_);
}

HostCore::~HostCore() { kill_all_sessions(); }

void HostCore::kill_all_sessions() {}

}  // namespace vexlor
