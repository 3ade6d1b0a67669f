/*
 * Keeps host-only environment variables. set_for_host_only records each name's earlier value once,
 * before setting it. program_environment rebuilds the entry list with those names back at their
 * recorded values, or leaves them out when they had none.
 */
#include "platform/program_env.hpp"

#include <stdlib.h>

#include <map>
#include <mutex>
#include <optional>

extern char** environ;

namespace vexlor {

namespace {

std::mutex mutex;
// Each host-only variable's value from before the host set it; none when it had none.
std::map<std::string, std::optional<std::string>> before;  // under mutex

}  // namespace

void set_for_host_only(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex);
    // Only the first setting records, so a second call keeps the value from before the host set
    // it.
    if (!before.count(name)) {
        const char* old = ::getenv(name.c_str());
        before.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    ::setenv(name.c_str(), value.c_str(), 1);
}

std::vector<std::string> program_environment() {
    std::lock_guard lock(mutex);
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // An entry without '=' is looked up by its whole text.
        const auto own = before.find(entry.substr(0, entry.find('=')));
        if (own == before.end()) entries.push_back(entry);
    }
    for (const auto& [name, value] : before)
        if (value) entries.push_back(name + "=" + *value);
    return entries;
}

std::map<std::string, std::optional<std::string>> host_only_variables() {
    std::lock_guard lock(mutex);
    return before;
}

}  // namespace vexlor
