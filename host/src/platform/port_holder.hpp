#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor {

// What listens on a local TCP port, as far as the system lets this user see.
struct PortHolder {
    int pid = 0;          // 0 when the socket was found but not its process
    std::string program;  // the process's command name, when known
};

// The holder of a listening TCP socket on the port (IPv4 or IPv6), or nothing when no listener
// is visible. Processes of other users usually cannot be named, and then pid is 0.
std::optional<PortHolder> port_holder(std::uint16_t port);

// The socket inodes listening on the port in one /proc/net/tcp or tcp6 table; empty for text
// that is not such a table.
std::vector<std::uint64_t> listening_inodes(std::string_view table, std::uint16_t port);

}  // namespace vexlor
