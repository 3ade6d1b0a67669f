/*
 * Locks the file with LockFileEx on a shared handle and stamps it by size and last write time
 * through std::filesystem. Identity is always 0 here, so only a change of size or time tells one
 * version from the next.
 */
#include "platform/file_lock.hpp"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/win32.hpp"

namespace vexlor {

FileLock::FileLock(const std::string& path) {
    // Shared opening, so that the next host can open it too and wait in LockFileEx.
    HANDLE file = ::CreateFileW(win32::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("could not open " + path + ": " + win32::last_error_text());
    OVERLAPPED whole{};
    // A zeroed OVERLAPPED starts the range at offset 0, and MAXDWORD twice covers the largest
    // length. Without LOCKFILE_FAIL_IMMEDIATELY the call waits for the current holder.
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        // The error text is read before CloseHandle, which may set a new last error.
        const std::string why = win32::last_error_text();
        ::CloseHandle(file);
        throw std::runtime_error("could not lock " + path + ": " + why);
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
}

// Closing the handle releases the lock.
FileLock::~FileLock() { ::CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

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
