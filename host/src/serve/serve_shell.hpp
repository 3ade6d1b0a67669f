#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vexlor {

class Shell;

struct ServeOptions {
    std::uint16_t port = 0;  // 0: the one served on last when it is free, else one the system picks
    // Where the key and the last port are kept between runs; empty: nowhere.
    std::string state_folder;
    bool new_key = false;  // replace the kept key, so addresses with it connect no more
    // Called once the socket listens, after the address line is printed.
    std::function<void(const std::string& address)> on_listening;
};

// Serve mode: the embedded page and the bridge on loopback. Opening listens and prints the
// address line; SIGINT and SIGTERM end it.
std::unique_ptr<Shell> make_serve_shell(ServeOptions options);

}  // namespace vexlor
