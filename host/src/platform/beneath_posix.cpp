#include "platform/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/unique_fd.hpp"

namespace vexlor {

namespace {

[[noreturn]] void fail(int error) { throw std::runtime_error(std::strerror(error)); }

[[noreturn]] void outside(const std::string& path, const std::string& root) {
    throw std::runtime_error(path + " leads outside " + root);
}

std::string real_path(const std::string& path) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) fail(errno);
    return resolved;
}

// The kernel resolves every part of the path under the root's descriptor and refuses any step
// out of it (Linux 5.6 and later). Otherwise the real path is checked, then opened without
// following a link at its last part, which a swap between the two would need.
UniqueFd open_beneath(const std::string& root, const std::string& path) {
    UniqueFd top(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!top) fail(errno);
    const std::string relative = std::filesystem::path(path).lexically_relative(root).string();
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, top.get(), relative.c_str(), &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    // EXDEV also for a link written with an absolute path, even one into the root: such a path
    // is judged by where it really leads.
    if (errno != EXDEV && errno != ENOSYS && errno != EPERM) fail(errno);
    const std::string real = real_path(path);
    if (!lexically_inside(real_path(root), real)) outside(path, root);
    UniqueFd file(::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!file) fail(errno == ELOOP ? EXDEV : errno);
    return file;
}

}  // namespace

FileHead read_file_head_beneath(const std::string& root, const std::string& path, std::size_t limit) {
    if (!lexically_inside(root, path)) outside(path, root);
    const UniqueFd fd = open_beneath(root, path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) fail(errno);
    if (S_ISDIR(st.st_mode)) fail(EISDIR);
    // Opened without waiting for a writer: a named pipe reads as empty, as it does elsewhere.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (S_ISREG(st.st_mode) && flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    FileHead head;
    head.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    while (head.bytes.size() < limit) {
        const std::size_t before = head.bytes.size();
        head.bytes.resize(limit);
        ssize_t n = ::read(fd.get(), head.bytes.data() + before, limit - before);
        if (n < 0 && errno == EINTR) {
            head.bytes.resize(before);
            continue;
        }
        if (n < 0 && errno == EAGAIN) n = 0;
        if (n < 0) fail(errno);
        head.bytes.resize(before + static_cast<std::size_t>(n));
        if (n == 0) break;
    }
    return head;
}

}  // namespace vexlor
