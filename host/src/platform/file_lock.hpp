#pragma once

#include <cstdint>
#include <string>

namespace vexlor {

// An exclusive lock on a file, held while the object lives, taken in turn by every program of the
// user that takes it: two hosts on one home change the state files one at a time. The file is
// made (0600) when missing. Throws std::runtime_error with the system's text.
class FileLock {
public:
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    std::intptr_t handle_;
};

// What tells one version of a file from the next: a rename over it (as every write of ours does)
// changes the file's identity, a write in place its size or time.
struct FileStamp {
    bool exists = false;
    std::uint64_t identity = 0, size = 0, changed_ns = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp file_stamp(const std::string& path);

}  // namespace vexlor
