#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vexlor {

class Shell;

struct ServeOptions {
    std::uint16_t port = 0;  // 0: the system picks a free one
    // Called once the socket listens, after the address line is printed.
    std::function<void(const std::string& address)> on_listening;
};

// Serve mode: the embedded page and the bridge on loopback. Opening listens and prints the
// address line; SIGINT and SIGTERM end it.
std::unique_ptr<Shell> make_serve_shell(ServeOptions options);

}  // namespace vexlor
