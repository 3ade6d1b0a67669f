#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/port_block.hpp"

namespace vexlor {

class CommandTable;

// The project file at a repository's root, meant to be committed so a team shares it.
inline constexpr std::string_view project_file_name = ".vexlor.json";
// No agent needs more than this many ports of its own; more is far likelier a typo.
inline constexpr unsigned max_agent_ports = 64;

struct ProjectFile {
    std::vector<std::string> setup, copy, teardown, checks;
    unsigned ports = 0;
};

// Throws CommandError naming the file and the first fault found.
ProjectFile parse_project_file(std::string_view text);
// An absent file is an empty one.
ProjectFile read_project_file(const std::string& root);

// A "/"-separated relative path against a pattern of the same form: "*" and "?" stay inside one
// folder name, a "**" component stands for any number of folders.
bool glob_match(std::string_view pattern, std::string_view path);

// Copies the files of the main checkout that match the patterns (git-ignored ones too) to the same
// relative paths in the worktree; never over a file the worktree has. The copied paths, sorted.
std::vector<std::string> copy_project_files(const std::string& root, const std::string& worktree,
                                            const std::vector<std::string>& patterns);

// Whether nothing listens on the port or holds it, on the loopback and on every address.
bool port_free(std::uint16_t port);
// A block of consecutive ports for one agent of a project: the same block again while it is held
// and still free, else one that overlaps no other agent's of the project and is free on the
// machine now. Throws CommandError when none is left.
PortBlock reserve_ports(const std::string& root, const std::string& agent, unsigned count);
void release_ports(const std::string& root, const std::string& agent);
// The agent's block while it holds one, else an empty one.
PortBlock held_ports(const std::string& root, const std::string& agent);

using Environment = std::vector<std::pair<std::string, std::string>>;

// VEXLOR_AGENT, VEXLOR_ROOT, VEXLOR_WORKTREE, VEXLOR_BRANCH, VEXLOR_PORT (only with a block) and
// VEXLOR_PORT_COUNT, for setup, teardown and the agent itself.
Environment agent_environment(const std::string& agent, const std::string& root, const std::string& worktree,
                              const std::string& branch, PortBlock ports);

// Runs the teardown commands in the worktree, stopping at the first that fails; throws
// CommandError naming it and its exit code.
void run_teardown(const std::vector<std::string>& commands, const std::string& worktree, const Environment& env);

// Copy patterns the host adds to every project's own for a new worktree (the folders the agents
// read skill packs from): an added pack is untracked, so a checkout of the branch lacks it.
using ExtraCopies = std::function<std::vector<std::string>()>;

void register_worktree_setup_commands(CommandTable& table, ExtraCopies extra = {});

}  // namespace vexlor
