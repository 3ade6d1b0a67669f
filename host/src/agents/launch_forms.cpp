#include "agents/launch_forms.hpp"

#include <array>
#include <cstdio>
#include <random>

namespace vexlor {

namespace {

// Checked against claude-code 2.1.348, codex-cli 0.177.3 and gemini-cli 0.72.0 (`--help`).
const std::array<ResumeForm, 3> forms = {{
    {"claude", true, {"--session-id", "{session}"}, {"--resume", "{session}"}},
    {"gemini", true, {"--session-id", "{session}"}, {"--resume", "{session}"}},
    // Codex names its own sessions; the host finds the id in Codex's session files.
    {"codex", false, {}, {"resume", "{session}"}},
}};

std::vector<std::string> fill(const std::vector<std::string_view>& pattern, const std::string& session) {
    std::vector<std::string> out;
    for (auto part : pattern) out.emplace_back(part == "{session}" ? session : std::string(part));
    return out;
}

}  // namespace

const ResumeForm* resume_form(std::string_view provider) {
    for (auto& form : forms)
        if (form.provider == provider) return &form;
    return nullptr;
}

LaunchPlan plan_launch(std::string_view provider, const std::string& known, bool resume) {
    const ResumeForm* form = resume_form(provider);
    if (!form) return {};
    if (resume && plausible_session_id(known)) return {fill(form->resume_args, known), known, true};
    if (!form->host_chooses_id) return {fill(form->start_args, {}), {}, false};
    std::string id = new_session_uuid();
    return {fill(form->start_args, id), id, false};
}

std::string new_session_uuid() {
    std::random_device source;
    std::array<unsigned char, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const unsigned int word = source();
        for (std::size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

bool plausible_session_id(std::string_view id) {
    if (id.empty() || id.size() > 128 || id.front() == '-') return false;
    for (char c : id) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace vexlor
