/*
 * Finds which process listens on a local TCP port by reading the kernel's /proc/net/tcp and tcp6
 * tables for listening sockets on that port. It then walks each /proc/<pid>/fd folder for a
 * descriptor link that names one of those socket inodes. listening_inodes parses one table's text,
 * and port_holder joins both tables' results into one set of link targets before the walk.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "platform/port_holder.hpp"

namespace vexlor {

namespace {

// The st column is hex, and 0A is the kernel's listening state.
constexpr std::string_view listen_state = "0A";

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::vector<std::uint64_t> listening_inodes(std::string_view table, std::uint16_t port) {
    std::vector<std::uint64_t> inodes;
    std::istringstream lines{std::string(table)};
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        if (state != listen_state) continue;
        // The port follows the last colon, in hex, so "0100007F:1F90" gives 0x1F90, which is port
        // 8080.
        const auto colon = local.rfind(':');
        if (colon == std::string::npos) continue;
        char* end = nullptr;
        const unsigned long local_port = std::strtoul(local.c_str() + colon + 1, &end, 16);
        if (*end != '\0' || local_port != port) continue;
        const unsigned long long number = std::strtoull(inode.c_str(), &end, 10);
        if (*end == '\0' && number != 0) inodes.push_back(number);
    }
    return inodes;
}

std::optional<PortHolder> port_holder(std::uint16_t port) {
    std::set<std::string> sockets;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"})
        for (std::uint64_t inode : listening_inodes(read_all(table), port))
            sockets.insert("socket:[" + std::to_string(inode) + "]");
    // No listener is in either table, which also holds when neither table could be read, since
    // empty text yields no inodes.
    if (sockets.empty()) return std::nullopt;

    std::error_code ec;
    for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid_text = process.path().filename().string();
        if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code fd_ec;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fd_ec)) {
            std::error_code link_ec;
            const auto target = std::filesystem::read_symlink(fd.path(), link_ec);
            // A socket descriptor's link reads socket:[inode], the same form the set holds.
            if (link_ec || !sockets.count(target.string())) continue;
            std::string name = read_all(process.path() / "comm");
            while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
            // The first process found holding one of the sockets is the answer, in directory
            // order.
            return PortHolder{std::atoi(pid_text.c_str()), name};
        }
    }
    // Sockets were seen but no readable fd folder held them, as with other users' processes, so
    // the holder has pid 0.
    return PortHolder{};
}

}  // namespace vexlor
