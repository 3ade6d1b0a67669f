/*
 * Takes the whole-file lock with flock and reads a file's stamp with stat, using the inode as its
 * identity. The lock lives in the open descriptor, so it ends when that descriptor closes.
 */
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/unique_fd.hpp"

namespace vexlor {

FileLock::FileLock(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) throw std::runtime_error("could not open " + path + ": " + std::strerror(errno));
    // A signal that arrives during the wait retries the lock. Any other error throws, and UniqueFd
    // closes the file.
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        throw std::runtime_error("could not lock " + path + ": " + std::strerror(errno));
    }
    handle_ = fd.release();
}

// Closing the descriptor lets the lock go.
FileLock::~FileLock() { const UniqueFd owned(static_cast<int>(handle_)); }

FileStamp file_stamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    // Nanoseconds since the epoch: 2 s and 5 ns make 2000000005.
    return {true, static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size),
            static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000ull +
                static_cast<std::uint64_t>(st.st_mtim.tv_nsec)};
}

}  // namespace vexlor
