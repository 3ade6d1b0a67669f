/*
 * Writes a replacement for a target file into a hidden temporary file in the target's own folder
 * and later renames it over the target. The constructor creates that file with mkostemp. append
 * writes to it sequentially, while read_at and read_back reread it with pread, which leaves the
 * write position alone. commit copies the target's mode, flushes, renames and syncs the folder.
 * The destructor deletes the temporary file unless commit succeeded. The intended order is to
 * append everything, read it back for checking, then commit.
 */
#include "update/staged_executable.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "bridge/command_table.hpp"

namespace vexlor {

namespace {

std::string errno_text(int error) { return std::strerror(error); }

// "/usr/bin/vexlor" gives "/usr/bin", "/vexlor" gives "/" and a bare "vexlor" gives ".".
std::string folder_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// With no slash, rfind returns npos and npos + 1 wraps to 0, so the whole string is returned.
std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

StagedExecutable::StagedExecutable(std::string target) : target_(std::move(target)) {
    const std::string folder = folder_of(target_);
    // Staying in the target's folder keeps the later rename on one filesystem. For example,
    // "/opt/v/vexlor" gives "/opt/v/.vexlor.update-XXXXXX". mkostemp rewrites the X's in place, so
    // it needs the writable, NUL-terminated copy built below.
    std::string pattern = folder + "/." + name_of(target_) + ".update-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // Permission and read-only errors get their own message pointing to the package manager;
        // any other failure gets the generic one.
        if (error == EACCES || error == EPERM || error == EROFS)
            throw CommandError("this copy of Vexlor cannot update itself (" + folder +
                               " is not writable: " + errno_text(error) + "); update it through your package manager");
        throw CommandError("could not write the update beside " + target_ + ": " + errno_text(error));
    }
    fd_.reset(fd);
    temp_path_ = name.data();
}

StagedExecutable::~StagedExecutable() {
    // After a successful rename the temporary name no longer exists, so nothing is unlinked.
    if (!committed_) ::unlink(temp_path_.c_str());
}

void StagedExecutable::append(std::string_view bytes) {
    while (!bytes.empty()) {
        // write may store fewer bytes than asked, so the loop drops what was written and retries
        // the rest; EINTR retries without progress.
        const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw CommandError("could not write the update to " + temp_path_ + ": " + errno_text(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::size_t StagedExecutable::read_at(char* buffer, std::size_t size, std::uint64_t offset) const {
    for (;;) {
        // pread takes an explicit offset and does not move the file position. It returns 0 at the
        // end of the data, which ends read_back's loop.
        const ssize_t n = ::pread(fd_.get(), buffer, size, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR)
            throw CommandError("could not read the update back from " + temp_path_ + ": " + errno_text(errno));
    }
}

void StagedExecutable::commit() {
    struct stat old {};
    mode_t mode = 0755;
    // Keeps the target's permission bits, including the setuid, setgid and sticky bits; a missing
    // target gets 0755.
    if (::stat(target_.c_str(), &old) == 0) mode = old.st_mode & 07777;
    if (::fchmod(fd_.get(), mode) != 0)
        throw CommandError("could not set the update's permissions: " + errno_text(errno));
    // The data is flushed before the rename, so the target name never points at a partly written
    // file after a crash.
    if (::fsync(fd_.get()) != 0) throw CommandError("could not flush the update to disk: " + errno_text(errno));
    if (::rename(temp_path_.c_str(), target_.c_str()) != 0)
        throw CommandError("could not replace " + target_ + ": " + errno_text(errno));
    committed_ = true;
    // The rename itself must survive a crash too; a folder that cannot be synced is no reason to fail.
    UniqueFd folder(::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) ::fsync(folder.get());
}

}  // namespace vexlor
