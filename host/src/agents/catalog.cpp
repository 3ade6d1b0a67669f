#include "agents/catalog.hpp"

namespace vexlor {

namespace {

// Each form is from the tool's own --help: claude 2.1.349, codex-cli 0.177.3, gemini-cli 0.72.0,
// opencode-ai 1.19.5, @github/copilot 1.0.102, @qwen-code/qwen-code 0.15.10. The interactive form
// is the one wanted: "-p"/"run" forms answer once and exit. A prompt goes after "--" (commander,
// clap) or joined to its option with "=" (yargs, clap): given as the next argument, "-x" would be
// read as an option or leave the option without its value.
const std::vector<CliEntry> entries = {
    {.provider = "claude",
     .name = "Claude Code",
     .command = "claude",
     .package = "@anthropic-ai/claude-code",
     .prompt = {"--", "{prompt}"},
     .host_chooses_id = true,
     .start_args = {"--session-id", "{session}"},
     .resume_args = {"--resume", "{session}"}},
    // Codex names its own sessions; the host finds the id in Codex's session files.
    {.provider = "codex",
     .name = "Codex",
     .command = "codex",
     .package = "@openai/codex",
     .prompt = {"--", "{prompt}"},
     .resume_args = {"resume", "{session}"}},
    {.provider = "gemini",
     .name = "Gemini CLI",
     .command = "gemini",
     .package = "@google/gemini-cli",
     .prompt = {"-i={prompt}"},
     .host_chooses_id = true,
     .start_args = {"--session-id", "{session}"},
     .resume_args = {"--resume", "{session}"}},
    // OpenCode and Qwen Code name their own sessions; the host finds the id in OpenCode's database
    // and Qwen Code's run files. GitHub Copilot CLI's it has no way yet to learn, so it starts again.
    {.provider = "opencode",
     .name = "OpenCode",
     .command = "opencode",
     .package = "opencode-ai",
     .prompt = {"--prompt={prompt}"},
     .resume_args = {"--session", "{session}"}},
    {.provider = "copilot",
     .name = "GitHub Copilot CLI",
     .command = "copilot",
     .package = "@github/copilot",
     .version_prefix = "GitHub Copilot CLI ",
     .prompt = {"--interactive={prompt}"},
     .resume_args = {"--resume", "{session}"}},
    {.provider = "qwen",
     .name = "Qwen Code",
     .command = "qwen",
     .package = "@qwen-code/qwen-code",
     .prompt = {"-i={prompt}"},
     .resume_args = {"--resume", "{session}"}},
};

}  // namespace

std::span<const CliEntry> cli_catalog() { return entries; }

const CliEntry* find_cli(std::string_view provider, std::span<const CliEntry> custom) {
    for (const CliEntry& entry : entries)
        if (entry.provider == provider) return &entry;
    for (const CliEntry& entry : custom)
        if (entry.provider == provider) return &entry;
    return nullptr;
}

std::string catalog_version(const CliEntry& entry, std::string_view line) {
    const std::string_view prefix = entry.version_prefix;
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
        for (std::size_t at; (at = part.find(placeholder, from)) != std::string::npos; from = at + placeholder.size())
            filled.append(part, from, at - from).append(value);
        filled.append(part, from);
        out.push_back(std::move(filled));
    }
    return out;
}

}  // namespace vexlor
