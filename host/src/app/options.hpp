#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexlor {

struct Options {
    bool help = false;
    bool version = false;
    bool serve = false;
    bool verbose = false;  // debug lines in the log too
    std::uint16_t port = 0;
    bool new_key = false;  // serve mode: replace the kept key
    // A script file run in the window's page after the page's own code; for the window's
    // automated tests. The page's bridge checks apply to it as to any page script.
    std::string test_script;
    // `vexlor hook AGENT [JSON]`: an agent's hook, handed to the host that started the agent.
    bool hook = false;
    std::string hook_agent;
    std::optional<std::string> hook_json;
};

// Parses the command line; on a mistake, error holds a text for the user.
struct ParsedOptions {
    Options options;
    std::optional<std::string> error;
};
ParsedOptions parse_options(const std::vector<std::string>& args);

std::string usage_text();

}  // namespace vexlor
