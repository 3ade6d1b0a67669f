/*
 * Looks up agent CLI entries in the built-in table and in the user's own list, and applies an
 * entry's rules to version lines and argument patterns.
 */
#include "bridge/cli_catalog.hpp"

#include "bridge/cli_catalog_entries.hpp"

namespace vexlor {

std::span<const CliEntry> cli_catalog() { return catalog_data::built_in; }

const CliEntry* find_cli_by_program(std::string_view program_name) {
    for (const CliEntry& entry : catalog_data::built_in)
        if (entry.command == program_name) return &entry;
    return nullptr;
}

const CliEntry* find_cli(std::string_view provider, std::span<const CliEntry> custom) {
    // Built-in entries are searched first, so a custom agent with the same provider id cannot
    // shadow a built-in one.
    for (const CliEntry& entry : catalog_data::built_in)
        if (entry.provider == provider) return &entry;
    for (const CliEntry& entry : custom)
        if (entry.provider == provider) return &entry;
    return nullptr;
}

std::string catalog_version(const CliEntry& entry, std::string_view line) {
    const std::string_view prefix = entry.version_prefix;
    // The size check keeps back() off an empty view, and a line that is only the prefix is
    // returned whole. With prefix "tool " and line "tool 2.1.", the result is "2.1".
    if (!prefix.empty() && line.substr(0, prefix.size()) == prefix && line.size() > prefix.size()) {
        line.remove_prefix(prefix.size());
        // "GitHub Copilot CLI 1.0.102." ends its sentence.
        if (line.back() == '.') line.remove_suffix(1);
    }
    return std::string(line);
}

std::vector<std::string> fill_placeholder(const std::vector<std::string>& pattern, std::string_view placeholder,
                                          std::string_view value) {
    std::vector<std::string> out;
    out.reserve(pattern.size());
    for (const std::string& part : pattern) {
        std::string filled;
        std::size_t from = 0;
        // Example: {"-p", "--x={prompt}"} with value "hi" gives {"-p", "--x=hi"}. The search
        // resumes in the pattern after each placeholder, never inside the inserted value.
        for (std::size_t at; (at = part.find(placeholder, from)) != std::string::npos; from = at + placeholder.size())
            filled.append(part, from, at - from).append(value);
        filled.append(part, from);
        out.push_back(std::move(filled));
    }
    return out;
}

}  // namespace vexlor
