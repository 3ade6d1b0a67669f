#include "agents/catalog.hpp"

namespace vexlor {

namespace {

// Each form is from the tool's own --help: claude 2.1.348, codex-cli 0.177.3, gemini-cli 0.72.0,
// opencode-ai 1.19.5, @github/copilot 1.0.102, @qwen-code/qwen-code 0.15.10. The interactive form
// is the one wanted: "-p"/"run" forms answer once and exit.
const std::vector<CliEntry> entries = {
    {"claude", "claude", "@anthropic-ai/claude-code", "", {"{prompt}"}, {}},
    {"codex", "codex", "@openai/codex", "", {"{prompt}"}, {}},
    {"gemini", "gemini", "@google/gemini-cli", "", {"-i", "{prompt}"}, {}},
    {"opencode", "opencode", "opencode-ai", "", {"--prompt", "{prompt}"}, {"--session", "{session}"}},
    {"copilot", "copilot", "@github/copilot", "GitHub Copilot CLI ", {"-i", "{prompt}"}, {"--resume", "{session}"}},
    {"qwen", "qwen", "@qwen-code/qwen-code", "", {"-i", "{prompt}"}, {"--resume", "{session}"}},
};

}  // namespace

std::span<const CliEntry> cli_catalog() { return entries; }

std::string catalog_version(const CliEntry& entry, std::string_view line) {
    const std::string_view prefix = entry.version_prefix;
    if (!prefix.empty() && line.substr(0, prefix.size()) == prefix && line.size() > prefix.size()) {
        line.remove_prefix(prefix.size());
        // "GitHub Copilot CLI 1.0.102." ends its sentence.
        if (line.back() == '.') line.remove_suffix(1);
    }
    return std::string(line);
}

}  // namespace vexlor
