/*
 * Works out the extra arguments and the session id for starting or resuming an agent CLI, filling
 * "{session}" into the entry's argument patterns. plan_launch resumes only when a resume is asked
 * for, the entry has resume arguments and the stored id passes plausible_session_id. Otherwise it
 * starts fresh, with a new random UUID when the host chooses the id.
 */
#include "agents/launch_forms.hpp"

#include "bridge/cli_catalog.hpp"

#include <array>
#include <cstdio>
#include <random>

namespace vexlor {

namespace {

constexpr std::string_view session_placeholder = "{session}";

}  // namespace

LaunchPlan plan_launch(const CliEntry* entry, const std::string& known, bool resume) {
    if (!entry) return {};
    if (resume && !entry->resume_args.empty() && plausible_session_id(known))
        return {fill_placeholder(entry->resume_args, session_placeholder, known), known, true};
    // An agent that names its own session gets its start arguments with "{session}" replaced by
    // nothing, and the plan holds no session id.
    if (!entry->host_chooses_id) return {fill_placeholder(entry->start_args, session_placeholder, ""), {}, false};
    std::string id = new_session_uuid();
    return {fill_placeholder(entry->start_args, session_placeholder, id), id, false};
}

LaunchPlan plan_launch(std::string_view provider, const std::string& known, bool resume) {
    return plan_launch(find_cli(provider), known, resume);
}

std::string new_session_uuid() {
    std::random_device source;
    std::array<unsigned char, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const unsigned int word = source();
        for (std::size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
    }
    // These two lines set the UUID's version nibble to 4 and its variant bits to binary 10.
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
