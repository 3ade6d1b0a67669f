#include "platform/file_lock.hpp"

#include <filesystem>
#include <system_error>

#include "platform/win32.hpp"

namespace vexlor {

// Not taken on Windows yet (LockFileEx, with the platform's UTF-16 paths, is the way): two hosts
// on one profile there can still lose a change to each other.
FileLock::FileLock(const std::string&) : handle_(0) {}

FileLock::~FileLock() = default;

FileStamp file_stamp(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p(win32::widen(path));
    const auto size = std::filesystem::file_size(p, ec);
    if (ec) return {};
    const auto time = std::filesystem::last_write_time(p, ec);
    if (ec) return {};
    return {true, 0, static_cast<std::uint64_t>(size), static_cast<std::uint64_t>(time.time_since_epoch().count())};
}

}  // namespace vexlor
