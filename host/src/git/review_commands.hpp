#pragma once

namespace vexlor {

class CommandTable;
class EventSink;

// The commands that review an agent's branch and bring it home: changes and diffs, commit,
// discard, merge, push, pull request, and the clean-up of worktrees and branches.
void register_review_commands(CommandTable& table, EventSink& events);

}  // namespace vexlor
