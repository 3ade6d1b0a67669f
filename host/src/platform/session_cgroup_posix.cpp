#include "platform/session_cgroup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace vexlor {

namespace {

// Where the unified hierarchy is mounted: /sys/fs/cgroup on current systems, a folder below it
// on hybrid ones.
std::optional<std::string> unified_mount() {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // ID PARENT MAJ:MIN ROOT MOUNT OPTIONS... - TYPE SOURCE SUPER
        const auto dash = line.find(" - ");
        if (dash == std::string::npos || line.compare(dash + 3, 8, "cgroup2 ") != 0) continue;
        std::istringstream fields(line.substr(0, dash));
        std::string id, parent, device, root, mount;
        if (fields >> id >> parent >> device >> root >> mount && root == "/") return mount;
    }
    return std::nullopt;
}

// This process's cgroup in the unified hierarchy, as a path below its mount.
std::optional<std::string> own_cgroup() {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("0::", 0) == 0) return line.substr(3);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> make_session_cgroup(const std::string& name) {
    static const std::optional<std::string> base = []() -> std::optional<std::string> {
        const auto mount = unified_mount();
        const auto own = own_cgroup();
        if (!mount || !own) return std::nullopt;
        std::string folder = *mount + (*own == "/" ? "" : *own);
        // A process may join a cgroup only with the right to write to the one it leaves and to
        // their common parent: this program's own cgroup, then.
        if (::access((folder + "/cgroup.procs").c_str(), W_OK) != 0) return std::nullopt;
        return folder;
    }();
    if (!base || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    const std::string folder = *base + "/" + name;
    if (::mkdir(folder.c_str(), 0755) != 0) return std::nullopt;
    if (::access((folder + "/cgroup.procs").c_str(), W_OK) != 0) {
        ::rmdir(folder.c_str());
        return std::nullopt;
    }
    return folder;
}

std::vector<long> cgroup_processes(const std::string& folder) {
    std::vector<long> pids;
    if (folder.empty()) return pids;
    std::ifstream in(folder + "/cgroup.procs");
    for (long pid = 0; in >> pid;) pids.push_back(pid);
    return pids;
}

bool remove_session_cgroup(const std::string& folder) {
    if (folder.empty() || !cgroup_processes(folder).empty()) return false;
    return ::rmdir(folder.c_str()) == 0;
}

}  // namespace vexlor
