#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexlor {

struct CliEntry;

// What to run: the arguments to add and the session id the agent then has (empty: none known).
struct LaunchPlan {
    std::vector<std::string> args;
    std::string session;
    bool resumed = false;
};

// How the entry's program is started so that it can be resumed later; a program with no entry
// (null) starts plainly. `known` is the agent's session id from its last run, if any. A resume
// asked for without a known id starts a new session rather than guessing at someone else's
// conversation, and so does a program with no resume arguments.
LaunchPlan plan_launch(const CliEntry* entry, const std::string& known, bool resume);

// The same for a built-in provider id.
LaunchPlan plan_launch(std::string_view provider, const std::string& known, bool resume);

// A random version 4 UUID, lower case.
std::string new_session_uuid();

// A session id fit to put on a command line: letters, digits, '-' and '_' only, 1..128 long, and
// not starting with '-', so a damaged state file cannot turn it into an option.
bool plausible_session_id(std::string_view id);

}  // namespace vexlor
