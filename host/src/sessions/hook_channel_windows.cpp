#include "sessions/hook_channel.hpp"

namespace vexlor {

// No local socket channel on Windows yet: its sessions rely on what their terminals show.
struct HookChannel::Descriptors {};

HookChannel::HookChannel(Handler handler) : handler_(std::move(handler)) {
    error_ = "agent hooks are not available on Windows yet";
}

HookChannel::~HookChannel() = default;

std::string HookChannel::enroll(const std::string&) { return {}; }

void HookChannel::forget(const std::string&) {}

void HookChannel::serve() {}

void HookChannel::take(int) {}

int HookChannel::send(const std::string&, const std::string*) { return 0; }

}  // namespace vexlor
