/*
 * Carries out the file helpers with POSIX calls on descriptors held by UniqueFd, so every early
 * throw closes what was opened. Errors become std::runtime_error with strerror text through
 * fail_errno. Every read goes through read_up_to, which fills a string up to a limit and retries
 * reads that a signal interrupted.
 */
#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/unique_fd.hpp"

namespace vexlor {

namespace {

[[noreturn]] void fail_errno(int error) { throw std::runtime_error(std::strerror(error)); }

UniqueFd open_read(const std::string& path, int extra_flags = 0) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | extra_flags));
    if (!fd) fail_errno(errno);
    return fd;
}

// Reads until `limit` bytes are in or the file ends.
void read_up_to(int fd, std::string& out, std::size_t limit) {
    // Each pass grows the string to the limit, reads into the new tail, then shrinks it to what
    // arrived. A read of 0 is the end of the file, so a result shorter than the limit always means
    // the file ended.
    while (out.size() < limit) {
        const std::size_t before = out.size();
        out.resize(limit);
        const ssize_t n = ::read(fd, out.data() + before, limit - before);
        if (n < 0) {
            // errno is saved before the resize, which could change it.
            const int error = errno;
            out.resize(before);
            if (error == EINTR) continue;
            fail_errno(error);
        }
        out.resize(before + static_cast<std::size_t>(n));
        if (n == 0) return;
    }
}

}  // namespace

std::vector<ListedEntry> list_directory(const std::string& path) {
    UniqueFd fd = open_read(path, O_DIRECTORY);
    // On success the DIR takes the descriptor; on failure fd still owns it and closes it.
    UniqueDir dir(::fdopendir(fd.get()));
    if (!dir) fail_errno(errno);
    fd.release();  // the DIR owns it now
    const int dir_fd = ::dirfd(dir.get());

    std::vector<ListedEntry> entries;
    while (const dirent* e = ::readdir(dir.get())) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        // The size is not in the listing on Linux: one lstat per entry, never following links.
        struct stat st {};
        // The name is looked up relative to the open folder, so it resolves in that folder even if
        // the path changes meanwhile. An entry removed since readdir is dropped.
        if (::fstatat(dir_fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        ListedEntry entry;
        entry.name = e->d_name;
        entry.is_dir = S_ISDIR(st.st_mode);
        entry.size = entry.is_dir ? 0 : static_cast<std::uint64_t>(st.st_size);
        entries.push_back(std::move(entry));
    }
    return entries;
}

FileHead read_file_head(const std::string& path, std::size_t limit) {
    // A named pipe without a writer would block the open, and with it the host, for good; regular
    // files ignore the flag.
    UniqueFd fd = open_read(path, O_NONBLOCK | O_NOCTTY);
    struct stat st {};
    // The size comes from the open file, not from a second lookup of the path.
    if (::fstat(fd.get(), &st) != 0) fail_errno(errno);
    FileHead head;
    head.size = static_cast<std::uint64_t>(st.st_size);
    read_up_to(fd.get(), head.bytes, limit);
    return head;
}

bool path_exists(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return true;
    if (errno == ENOENT) return false;
    // lstat does not follow links, so a dangling link counts as present.
    fail_errno(errno);
}

bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool readable_by_others(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) fail_errno(errno);
    return (st.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

bool read_file_if_present(const std::string& path, std::string& bytes) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return false;
        fail_errno(errno);
    }
    bytes.clear();
    // Reads in 64 KiB steps until a step comes back short. A 100000-byte file fills the first
    // 65536, then gets 34464 of the next 65536 and returns.
    for (;;) {
        const std::size_t before = bytes.size();
        read_up_to(fd.get(), bytes, before + 65536);
        if (bytes.size() < before + 65536) return true;
    }
}

namespace {

void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop resumes at done until every byte is
    // written.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail_errno(errno);
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

void append_to_file(const std::string& path, const std::string& bytes) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!fd) fail_errno(errno);
    write_all(fd.get(), bytes);
    // close is checked because a write error may only show there.
    if (::close(fd.release()) != 0) fail_errno(errno);
}

void write_file_atomically(const std::string& path, const std::string& bytes) {
    std::string temp = path + ".XXXXXX";
    // mkostemp replaces the six X with a unique name and creates the file with mode 0600.
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) fail_errno(errno);
    // Whatever goes wrong before the rename, the half-written file must not stay behind.
    struct Unlink {
        const std::string& name;
        bool armed = true;
        ~Unlink() {
            if (armed) ::unlink(name.c_str());
        }
    } cleanup{temp};
    write_all(fd.get(), bytes);
    // The bytes reach the disk before the rename, so the name switches only to data already
    // flushed.
    if (::fsync(fd.get()) != 0) fail_errno(errno);
    if (::close(fd.release()) != 0) fail_errno(errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) fail_errno(errno);
    // The guard is disarmed only after the rename, so any throw before it removes the temporary
    // file.
    cleanup.armed = false;
}

bool create_private_file(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) {
        if (errno == EEXIST) return false;
        fail_errno(errno);
    }
    return true;
}

void rename_file(const std::string& from, const std::string& to) {
    // link + unlink rather than rename, which would replace an existing `to` without a word.
    if (::link(from.c_str(), to.c_str()) != 0) fail_errno(errno);
    if (::unlink(from.c_str()) != 0) fail_errno(errno);
}

}  // namespace vexlor
