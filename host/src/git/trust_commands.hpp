#pragma once

namespace vexlor {

class CommandTable;

// Asking about a repository's programs: what git would start in it, and the user's answer.
void register_git_trust_commands(CommandTable& table);

}  // namespace vexlor
