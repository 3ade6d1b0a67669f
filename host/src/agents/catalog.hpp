#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor {

// Everything the host knows about one agent CLI it offers without being told.
struct CliEntry {
    const char* provider;  // the page's id
    const char* command;   // looked up on PATH
    const char* package;   // its npm package, for the install hint
    // The text before the version on the first line of "--version", dropped; may be empty.
    const char* version_prefix;
    // The arguments that hand it a first instruction, "{prompt}" standing for the text.
    std::vector<const char*> prompt;
    // The arguments that resume a session, "{session}" standing for its id; empty: none known.
    std::vector<const char*> resume;
};

// Fixed order: the page lists them so.
std::span<const CliEntry> cli_catalog();

// The version text a tool's probe output gives under the entry's rule.
std::string catalog_version(const CliEntry& entry, std::string_view line);

}  // namespace vexlor
