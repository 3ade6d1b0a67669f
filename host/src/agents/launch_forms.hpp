#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexlor {

// How each agent program is started so that it can be resumed later, in one table: the only place
// that knows a CLI's session flags. A program not in the table starts again plainly.
struct ResumeForm {
    std::string_view provider;
    // Whether the host picks the session id at the first start; otherwise the program picks it and
    // the host learns it afterwards (from the program's own records or its hooks).
    bool host_chooses_id;
    // Arguments added at the first start and at a resume; "{session}" stands for the id.
    std::vector<std::string_view> start_args;
    std::vector<std::string_view> resume_args;
};

const ResumeForm* resume_form(std::string_view provider);

// What to run: the arguments to add and the session id the agent then has (empty: none known).
struct LaunchPlan {
    std::vector<std::string> args;
    std::string session;
    bool resumed = false;
};

// `known` is the agent's session id from its last run, if any. A resume asked for without a known
// id starts a new session rather than guessing at someone else's conversation.
LaunchPlan plan_launch(std::string_view provider, const std::string& known, bool resume);

// A random version 4 UUID, lower case.
std::string new_session_uuid();

// A session id fit to put on a command line: letters, digits, '-' and '_' only, 1..128 long, and
// not starting with '-', so a damaged state file cannot turn it into an option.
bool plausible_session_id(std::string_view id);

}  // namespace vexlor
