/*
 * Carries out the file helpers with Win32 calls on wide paths made by win32::widen, with handles
 * held by UniqueHandle or FindCloser so a throw closes them. Failures become std::runtime_error
 * with the system's text, and is_missing tells a missing file or path apart from other errors.
 * Reads and writes go in pieces of at most 1 MiB, so each count fits a DWORD.
 */
#include <stdexcept>

#include "platform/files.hpp"
#include "platform/win32.hpp"

namespace vexlor {

namespace {

using win32::UniqueHandle;

[[noreturn]] void fail_last_error() { throw std::runtime_error(win32::last_error_text()); }

bool is_missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

struct FindCloser {
    HANDLE h;
    ~FindCloser() { ::FindClose(h); }
};

// Others may keep writing, renaming or deleting the file while we read it.
UniqueHandle open_for_reading(const std::string& path) {
    // OPEN_EXISTING fails rather than create a missing file; the caller checks the handle.
    return UniqueHandle(::CreateFileW(win32::widen(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Reads until `limit` bytes are in or the file ends.
void read_up_to(HANDLE file, std::string& out, std::size_t limit) {
    while (out.size() < limit) {
        const std::size_t before = out.size();
        // Each ReadFile asks for at most 1 MiB. The loop stops at the limit, on a read of 0, or on
        // a broken-pipe or end-of-file error, which count as the end.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(limit - before, 1 << 20));
        out.resize(before + want);
        DWORD got = 0;
        if (!::ReadFile(file, out.data() + before, want, &got, nullptr)) {
            const DWORD error = ::GetLastError();
            out.resize(before);
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return;
            throw std::runtime_error(win32::error_text(error));
        }
        out.resize(before + got);
        if (got == 0) return;
    }
}

}  // namespace

std::vector<ListedEntry> list_directory(const std::string& path) {
    std::wstring pattern = win32::widen(path);
    // A folder such as C:\work becomes the pattern C:\work\*, and an empty path becomes just *.
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data;
    // The listing itself carries type and size: no query per entry.
    HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    std::vector<ListedEntry> entries;
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A drive's root can be truly empty, without "." and "..".
        if (error == ERROR_FILE_NOT_FOUND && is_folder(path)) return entries;
        throw std::runtime_error(win32::error_text(error));
    }
    FindCloser closer{find};
    // continue in a do-while jumps to the FindNextFileW test, so skipping . and .. still moves on
    // to the next entry.
    do {
        const std::wstring_view name(data.cFileName);
        if (name == L"." || name == L"..") continue;
        ListedEntry entry;
        entry.name = win32::narrow(name);
        // A junction or a link to a folder is not a folder of the project.
        entry.is_dir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                       !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        // The size is split across two DWORDs: high 1 and low 5 make 4294967301.
        entry.size = entry.is_dir ? 0 : (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
        entries.push_back(std::move(entry));
    } while (::FindNextFileW(find, &data));
    // FindNextFileW ends the listing with ERROR_NO_MORE_FILES; any other error means the listing
    // stopped early.
    if (const DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES)
        throw std::runtime_error(win32::error_text(error));
    return entries;
}

FileHead read_file_head(const std::string& path, std::size_t limit) {
    UniqueHandle file = open_for_reading(path);
    if (!file) fail_last_error();
    LARGE_INTEGER size{};
    // The length comes from the open handle, not from a second lookup of the path.
    if (!::GetFileSizeEx(file.get(), &size)) fail_last_error();
    FileHead head;
    head.size = static_cast<std::uint64_t>(size.QuadPart);
    read_up_to(file.get(), head.bytes, limit);
    return head;
}

bool path_exists(const std::string& path) {
    // A missing file or a missing parent folder gives false; any other error throws.
    if (::GetFileAttributesW(win32::widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = ::GetLastError();
    if (is_missing(error)) return false;
    throw std::runtime_error(win32::error_text(error));
}

bool is_folder(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(win32::widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool readable_by_others(const std::string&) { return false; }

bool read_file_if_present(const std::string& path, std::string& bytes) {
    UniqueHandle file = open_for_reading(path);
    if (!file) {
        if (is_missing(::GetLastError())) return false;
        fail_last_error();
    }
    bytes.clear();
    for (;;) {
        const std::size_t before = bytes.size();
        read_up_to(file.get(), bytes, before + 65536);
        // Stops at the first 64 KiB step that comes back short, which means the file ended.
        if (bytes.size() < before + 65536) return true;
    }
}

namespace {

void write_all(HANDLE file, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        DWORD wrote = 0;
        // WriteFile may report fewer bytes written than asked, so done moves on by what it took.
        if (!::WriteFile(file, bytes.data() + done, want, &wrote, nullptr)) fail_last_error();
        done += wrote;
    }
}

}  // namespace

void append_to_file(const std::string& path, const std::string& bytes) {
    // FILE_APPEND_DATA alone makes each write land at the end, and OPEN_ALWAYS creates a missing
    // file.
    UniqueHandle file(::CreateFileW(win32::widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) fail_last_error();
    write_all(file.get(), bytes);
    // The handle is released before CloseHandle so it is not closed twice, and the close result is
    // checked too.
    if (!::CloseHandle(file.release())) fail_last_error();
}

void write_file_atomically(const std::string& path, const std::string& bytes) {
    const std::string temp = path + ".new";
    {
        // CREATE_ALWAYS empties any .new already there, and share mode 0 keeps others out while it
        // is written.
        UniqueHandle file(::CreateFileW(win32::widen(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) fail_last_error();
        write_all(file.get(), bytes);
        if (!::FlushFileBuffers(file.get())) fail_last_error();
    }
    // The handle was closed at the end of the block above, before the move. MOVEFILE_WRITE_THROUGH
    // returns only once the move is on disk.
    if (!::MoveFileExW(win32::widen(temp).c_str(), win32::widen(path).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail_last_error();
}

bool create_private_file(const std::string& path) {
    // The user's application data folder is private to the user already.
    HANDLE file = ::CreateFileW(win32::widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // CREATE_NEW fails with ERROR_FILE_EXISTS when something is already at the path, which is
        // reported as false.
        if (::GetLastError() == ERROR_FILE_EXISTS) return false;
        fail_last_error();
    }
    ::CloseHandle(file);
    return true;
}

void rename_file(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING an existing `to` is an error, as on Linux.
    if (!::MoveFileExW(win32::widen(from).c_str(), win32::widen(to).c_str(), MOVEFILE_WRITE_THROUGH)) fail_last_error();
}

}  // namespace vexlor
