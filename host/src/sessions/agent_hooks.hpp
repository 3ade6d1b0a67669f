#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "sessions/status_machine.hpp"

namespace vexlor {

// What a session needs so that its agent's hooks reach the host.
struct HookSetup {
    std::string program;  // the hook command: this program, run as `PROGRAM hook AGENT`
    std::string socket, secret, session;
    std::string file;  // where a settings file for this session may be written
};

// The agent's own arguments and environment with the hooks added, and the files written for them.
struct HookLaunch {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<std::string> files;
    std::string error;  // why no hooks could be added; the agent still starts
};

// Adds hooks for the agent tools that have them, identified by the program's name; others are
// left as they are. Never touches the user's or the project's files: Claude Code gets an extra
// settings file, Gemini CLI a defaults layer that includes any system defaults it replaces, Codex
// settings that send its notices to the terminal.
HookLaunch add_hooks(const std::string& program, std::vector<std::string> args, const HookSetup& setup);

// What one hook event says about the session.
struct HookReport {
    std::optional<AgentStatus> status;
    std::string message;        // one line
    std::string agent_session;  // the agent's own session id, when it gives one
};
// `agent` names the program that sent it; each program's events have names of their own.
HookReport read_hook(const std::string& agent, const Json& event);

// A shell word for a path or argument, for the hook commands that agents run through a shell.
std::string shell_quote(const std::string& word);

}  // namespace vexlor
