#include "platform/process_groups.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace vexlor {

namespace {

// The fields of /proc/<pid>/stat after the program's name, which may hold spaces and
// parentheses: they start after its last ')'.
std::optional<std::istringstream> stat_fields(long pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    return std::istringstream(line.substr(close + 1));
}

#if defined(__linux__)
struct ProcessPlace {
    char state = 0;
    long parent = 0, group = 0, session = 0;
};

std::optional<ProcessPlace> process_place(long pid) {
    auto fields = stat_fields(pid);
    ProcessPlace place;
    if (!fields || !(*fields >> place.state >> place.parent >> place.group >> place.session)) return std::nullopt;
    return place;
}

// This process's children, from each thread's list; a walk of all of /proc where the kernel keeps
// no such lists. Either may be stale by the time it is read: the caller checks each one again.
std::vector<long> children_of_this_process() {
    namespace fs = std::filesystem;
    std::vector<long> found;
    std::error_code error;
    bool listed = false;
    for (fs::directory_iterator it("/proc/self/task", error), end; !error && it != end; it.increment(error)) {
        std::ifstream in(it->path() / "children");
        if (!in) continue;
        listed = true;
        for (long pid = 0; in >> pid;) found.push_back(pid);
    }
    if (listed) return found;
    const long self = ::getpid();
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const long pid = std::stol(name);
        if (const auto place = process_place(pid); place && place->parent == self) found.push_back(pid);
    }
    return found;
}

// Every child the host starts itself stays in the host's process group (GLib's and the web view's
// helpers), or leads a group of its own inside the host's session (the process runner), or leads
// a session of its own (terminal sessions); someone waits for each of them by its id. A child
// outside the host's group that leads nothing, or that leads a group in another session without
// leading that session, is none of those: the host adopted it.
bool adopted(long pid, const ProcessPlace& place, long own_group, long own_session) {
    if (place.group == own_group) return false;
    if (place.group != pid) return true;
    return place.session != own_session && place.session != pid;
}
#endif

}  // namespace

long current_process_id() { return static_cast<long>(::getpid()); }

std::optional<std::uint64_t> process_start_time(long pid) {
    auto rest = stat_fields(pid);
    if (!rest) return std::nullopt;
    std::string field;
    // Fields 3 to 21, then the start time.
    for (int i = 3; i <= 21; ++i)
        if (!(*rest >> field)) return std::nullopt;
    std::uint64_t start = 0;
    if (!(*rest >> start)) return std::nullopt;
    return start;
}

bool process_still_running(long pid, std::uint64_t start) {
    auto fields = stat_fields(pid);
    char state = 0;
    if (!fields || !(*fields >> state) || state == 'Z' || state == 'X') return false;
    const auto now = process_start_time(pid);
    return now && *now == start;
}

std::vector<ProcessEntry> list_processes() {
    namespace fs = std::filesystem;
    std::vector<ProcessEntry> found;
    std::error_code error;
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const long pid = std::stol(name);
        auto fields = stat_fields(pid);
        ProcessEntry entry;
        entry.pid = pid;
        char state = 0;
        std::string skip;
        if (!fields || !(*fields >> state >> entry.parent >> entry.group >> entry.session)) continue;
        // Fields 7 to 21, then the start time.
        bool complete = true;
        for (int i = 7; i <= 21 && complete; ++i) complete = static_cast<bool>(*fields >> skip);
        if (!complete || !(*fields >> entry.start) || state == 'Z') continue;
        found.push_back(entry);
    }
    return found;
}

std::string process_command(long pid, std::size_t limit) {
    if (pid <= 0) return {};
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string text(limit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    while (!text.empty() && text.back() == '\0') text.pop_back();
    if (text.size() > limit) text.resize(limit);
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

bool end_process_started_at(long pid, std::uint64_t start) {
    if (pid <= 1) return false;
    const auto now = process_start_time(pid);
    if (!now || *now != start) return false;
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

bool end_group_started_at(long group, std::uint64_t start) {
    if (group <= 1) return false;
    const auto now = process_start_time(group);
    if (!now || *now != start) return false;
    return ::kill(-static_cast<pid_t>(group), SIGKILL) == 0;
}

void become_child_subreaper() {
#if defined(__linux__)
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
#endif
}

int reap_adopted_orphans() {
#if defined(__linux__)
    const long self = ::getpid();
    const long own_group = ::getpgrp();
    const long own_session = ::getsid(0);
    int reaped = 0;
    for (const long pid : children_of_this_process()) {
        const auto place = process_place(pid);
        if (!place || place->state != 'Z' || place->parent != self || !adopted(pid, *place, own_group, own_session))
            continue;
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) == 0 && info.si_pid == pid) ++reaped;
    }
    return reaped;
#else
    return 0;
#endif
}

}  // namespace vexlor
