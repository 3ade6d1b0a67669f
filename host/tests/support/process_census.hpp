/*
 * Measures this test process through Linux /proc. Descriptors and threads are counted as directory
 * entries. Child processes are found by reading every numeric /proc entry's stat line and matching
 * its parent id. One pid's liveness comes from its state letter, and resident memory comes from
 * the status file.
 */
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace vexlor::test {

inline std::size_t count_entries(const char* folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

inline std::size_t open_fds() { return count_entries("/proc/self/fd"); }
inline std::size_t threads() { return count_entries("/proc/self/task"); }

// Processes whose parent is this one, zombies included.
inline std::size_t child_processes() {
    const std::string self = std::to_string(::getpid());
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        // Only all-digit names are processes; entries such as self are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...; comm may hold spaces, so read after the last ')'.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid == self) ++n;
    }
    return n;
}

inline bool process_alive(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string state;
    rest >> state;
    // An unreadable stat file counts as gone, and so do the zombie (Z) and dead (X) states.
    return state != "Z" && state != "X";
}

inline std::size_t resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // Scans for the VmRSS line. For "VmRSS:   1234 kB", stoul skips the spaces and stops at the
    // unit, giving 1234. With no such line the result is 0.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
    return 0;
}

}  // namespace vexlor::test
