#pragma once

// Shared by the Windows files only: every Win32 call takes UTF-16, never the ANSI code page.

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexlor::win32 {

// UTF-8 to UTF-16; invalid sequences become U+FFFD.
std::wstring widen(std::string_view utf8);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view utf16);

// The system's text for an error code, without the trailing line end.
std::string error_text(DWORD code);

// The system's text for GetLastError(), read at once.
inline std::string last_error_text() { return error_text(::GetLastError()); }

// The command line that hands `args` to the program one by one, in the quoting every C runtime
// reads back. A run through "cmd.exe" "/d" "/s" "/c" gets its command wrapped in one more pair of
// quotes, which /s strips again, so that a quoted path with spaces survives.
std::wstring command_line(std::string_view program, const std::vector<std::string>& args);

// The file CreateProcessW should run for a program: "cmd.exe" is the system's own, never one that
// happens to lie in the current folder; anything else is taken as given.
std::wstring executable_path(std::string_view program);

// Owns one kernel handle.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    HANDLE release() { return std::exchange(h_, nullptr); }
    void reset(HANDLE h = nullptr) {
        if (h_) ::CloseHandle(h_);
        h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
    }

private:
    HANDLE h_ = nullptr;
};

// A one-way pipe whose read end works overlapped, so that a reader can also wait for other
// things; the write end is plain, inheritable when asked. Empty on success, else the system's text.
std::string overlapped_pipe(UniqueHandle& read_end, UniqueHandle& write_end, bool inheritable_write);

}  // namespace vexlor::win32
