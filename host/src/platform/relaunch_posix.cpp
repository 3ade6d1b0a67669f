/*
 * Reads this process's executable path and arguments from /proc/self and uses them to replace the
 * process with a fresh run, or starts another program detached through GLib. restart_in_place
 * relies on program_path and program_arguments, marks every descriptor from 3 up close-on-exec,
 * flushes stdio and then execs, returning only on failure.
 */
#include "platform/relaunch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/glib_glue.hpp"
#include "platform/unique_fd.hpp"

namespace vexlor {

namespace {

constexpr std::string_view deleted_suffix = " (deleted)";

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Nothing of this run (listening sockets, ptys, pipes) may leak into the next one: a kept
// listening socket would hold the port the new run wants.
void close_on_exec_from(int first) {
    // The flag only marks descriptors close-on-exec, so if execv fails they all stay open and this
    // run carries on intact.
    if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    // Kernels before 5.11 lack the flag.
    const UniqueDir dir(::opendir("/proc/self/fd"));
    if (!dir) return;
    const int own = ::dirfd(dir.get());
    while (dirent* entry = ::readdir(dir.get())) {
        // atoi gives 0 for "." and "..", which is below first, so those entries are skipped.
        const int fd = std::atoi(entry->d_name);
        if (fd >= first && fd != own) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

}  // namespace

std::string program_path() {
    char buffer[PATH_MAX];
    // readlink writes no terminating NUL; n is the length, and a failure or empty link yields "",
    // which restart_in_place reports as an unknown path.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    std::string path(buffer, static_cast<std::size_t>(n));
    // The suffix is stripped only when the path as read does not exist: "/usr/bin/x (deleted)"
    // becomes "/usr/bin/x", while a real file with that name keeps it.
    if (!exists(path) && path.size() > deleted_suffix.size() &&
        path.compare(path.size() - deleted_suffix.size(), deleted_suffix.size(), deleted_suffix) == 0)
        path.resize(path.size() - deleted_suffix.size());
    return path;
}

std::vector<std::string> program_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::string> args;
    std::size_t start = 0;
    // Each entry ends in NUL, so "a\0b\0" gives {"a", "b"} with no empty last entry; a missing
    // final NUL is caught by the npos check.
    while (start < all.size()) {
        const std::size_t end = all.find('\0', start);
        args.push_back(all.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return args;
}

std::string restart_in_place() {
    const std::string path = program_path();
    if (path.empty())
        return "could not restart: the program's own path is unknown: " + std::string(std::strerror(errno));
    std::vector<std::string> args = program_arguments();
    if (args.empty()) args.push_back(path);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Starting at 3 keeps stdin, stdout and stderr for the new run.
    close_on_exec_from(3);
    std::fflush(nullptr);  // what this run printed must not be lost with its buffers
    ::execv(path.c_str(), argv.data());
    return "could not restart " + path + ": " + std::strerror(errno);
}

std::optional<std::string> start_detached(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    g_autoptr(GError) error = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib detaches the child, and it closes every descriptor
    // above the standard three in it.
    if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
        return std::string(error ? error->message : "unknown error");
    }
    return std::nullopt;
}

}  // namespace vexlor
