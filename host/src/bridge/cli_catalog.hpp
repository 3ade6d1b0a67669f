#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor {

// How the host hears a CLI's state besides its terminal.
enum class HookKind {
    none,
    claude_settings,  // an extra --settings file with command hooks
    gemini_defaults,  // a system-defaults settings layer with command hooks
    codex_osc,        // its own OSC 9 notifications turned on
};

// Where a CLI keeps its session ids and token counts.
enum class SessionRecords { none, claude, codex, gemini, qwen, opencode };

// Everything the host knows about one agent CLI, built in or the user's own: how it is found, how
// its version line reads, how it takes a first instruction and how its sessions are started and
// resumed. A new CLI is one entry.
struct CliEntry {
    std::string provider{};  // the page's id; a custom agent's name
    std::string name{};      // as the user sees it
    std::string command{};   // a name looked up on PATH, or a full path
    std::string package{};   // its npm package, for the install hint; empty for a custom agent
    // The text before the version on the first line of "--version", dropped; may be empty.
    std::string version_prefix{};
    // Whether "--version" is asked at all: a program of the user's may not know the flag and
    // start a session instead.
    bool probe_version = true;
    // The arguments that hand it a first instruction, "{prompt}" standing for the text, whole or
    // inside an argument; empty: it takes none. The form must keep a text that starts with '-' a
    // prompt, never an option.
    std::vector<std::string> prompt{};
    // Whether the host picks the session id at the first start; otherwise the program picks it and
    // the host learns it afterwards (from the program's own records or its hooks).
    bool host_chooses_id = false;
    // Added at the first start and at a resume; "{session}" stands for the id, whole or inside an
    // argument. No resume arguments: a resume starts again plainly.
    std::vector<std::string> start_args{};
    std::vector<std::string> resume_args{};
    bool custom = false;
    std::string color{};  // a custom agent's "#rrggbb"
    HookKind hooks = HookKind::none;
    SessionRecords records = SessionRecords::none;
    std::vector<std::string> skill_folders{};  // project folders it reads skill packs from
};

// The built-in entries (contract/agent-clis.json), in a fixed order: the page lists them so.
std::span<const CliEntry> cli_catalog();

// The built-in entry whose program has this name ("claude" for /usr/bin/claude); null when none.
const CliEntry* find_cli_by_program(std::string_view program_name);

// The entry for a provider id: a built-in one, else one of `custom`; null when neither has it.
const CliEntry* find_cli(std::string_view provider, std::span<const CliEntry> custom = {});

// The version text a tool's probe output gives under the entry's rule.
std::string catalog_version(const CliEntry& entry, std::string_view line);

// The pattern with every `placeholder` replaced by `value`, inside arguments too. The value is
// not searched again, so a text that itself holds the placeholder stays as it is.
std::vector<std::string> fill_placeholder(const std::vector<std::string>& pattern, std::string_view placeholder,
                                          std::string_view value);

}  // namespace vexlor
