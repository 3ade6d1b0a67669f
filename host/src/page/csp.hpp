#pragma once

#include <string>
#include <string_view>

namespace vexlor {

// The page's content security policy. connect_src lists what the page connects to beyond its own
// origin: the bridge's WebSocket in serve mode, nothing in the window.
std::string content_security_policy(std::string_view connect_src_extra);

}  // namespace vexlor
